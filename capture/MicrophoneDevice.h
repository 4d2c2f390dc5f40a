#pragma once

#include <string>

namespace velto {

// One audio input that a recording can use.
struct MicrophoneDevice {
    std::string id{};    // unique on the sound server: the source's name
    std::string name{};  // shown to people: the source's description

    bool operator==(const MicrophoneDevice&) const = default;
};

}  // namespace velto
