// A backup folder's "manifest.json", which a restore reads and checks before it trusts any
// other byte of the folder. A foreign or damaged manifest must fail with JsonDecodeError or
// ContextRepositoryError.

#include "core/BackupFormat.h"
#include "core/ContextRepositoryError.h"
#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto manifest =
            velto::decodeJson<velto::ContextBackupManifest>(velto::fuzzing::inputText(data, size));
        velto::checkManifestHeader(manifest);
    } catch (const velto::JsonDecodeError&) {
    } catch (const velto::ContextRepositoryError&) {
    }
    return 0;
}
