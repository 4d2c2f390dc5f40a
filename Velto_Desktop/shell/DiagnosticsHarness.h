#pragma once

// What an automated check sees of a diagnostic launch: its start-up steps as lines on standard
// error, a forced and reproducible look, the window (or the sheet on it) rendered to PNG, and
// the ready receipt. The delegate decides when each runs; these are the pieces.

#include <QByteArray>
#include <filesystem>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/LaunchOptions.h"
#include "platform/Instant.h"

class QWidget;
class QPalette;

namespace velto {

class WorkspaceModel;

// The delivery labels of the two routes by which a link reaches the running app: the one the
// desktop's scheme handler and the first launch's own arguments use, and the one of a link a
// later launch forwards over the instance channel.
inline constexpr const char* kNativeOpenDelivery = "native-application-open";
inline constexpr const char* kSceneOpenDelivery = "scene-open-url";

// Writes "Velto synthetic lifecycle: <event>" to standard error when the options mark a
// synthetic launch ("--profile-root" with "--demo" or "--synthetic-fixture"); else nothing.
void syntheticLifecycle(const LaunchOptions& options, std::string_view event);

// One unbuffered write of the line and its line feed, so that lines of a check never mix.
void writeDiagnosticLine(int fileDescriptor, std::string_view line);

// The launch's "velto:" links, in order: what the desktop's scheme handler passes for %u.
std::vector<std::string> linkArguments(const std::vector<std::string>& arguments);

// The fixed look of a diagnostic launch: Fusion colours for light or dark, so renders are the
// same on every machine.
QPalette syntheticPalette(PreviewColorScheme scheme);

// In a diagnostic launch: the forced light or dark look on the application and the window, a
// white (light) or window-coloured (dark) background, and with "--render-preview" the content
// size 1260 x 820 (980 x 660 with "--preview-compact"). Nothing otherwise.
void configureSyntheticWindow(QWidget& window, const WorkspaceModel& workspace);

// The widget the render captures: the first visible window-modal dialog over a visible window,
// else the first visible window at least 900 wide; null when there is none.
QWidget* previewTarget();

// The target rendered onto an opaque canvas (black under dark, white under light) and encoded
// as PNG. Throws DesktopUIError with the render's failure sentences.
QByteArray renderPreviewPNG(QWidget* target, PreviewColorScheme scheme);

// Creates the folder with its parents and writes the bytes atomically.
void writeFileCreatingFolders(const std::filesystem::path& file, std::string_view bytes);

struct ReadyReceipt {
    std::int64_t pid = 0;
    std::string profileRoot;
    bool libraryReady = false;
    bool windowVisible = false;
    Instant readyAt;
};

// Sorted keys, one member a line, "/" escaped, "readyAt" in UTC whole seconds. There is no
// application bundle on Linux, so the receipt never names one.
std::string encodeReadyReceipt(const ReadyReceipt& receipt);

}  // namespace velto
