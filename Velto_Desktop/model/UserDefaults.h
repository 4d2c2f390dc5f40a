#pragma once

#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace velto {

// The user's preferences that outlive the process, by key. The app keeps them in QSettings
// (SettingsUserDefaults); tests give the model a map of their own.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;
    // The text stored under the key; none when the key is absent.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
};

// The user default naming the library folder of an ordinary launch.
inline constexpr const char* kLibraryRootDefaultsKey = "VeltoDesktopLibraryRoot";

// The app's preferences file, $XDG_CONFIG_HOME/Velto/Velto Desktop.conf (else under
// ~/.config): the one settings store of the app, also for the shell's own keys.
class SettingsUserDefaults : public UserDefaults {
  public:
    SettingsUserDefaults();
    ~SettingsUserDefaults() override;

    std::optional<std::string> string(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;

    // The store itself, for the shell's keys that are not texts (the window frame).
    QSettings& settings() { return *settings_; }

  private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace velto
