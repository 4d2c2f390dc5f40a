/*
 * Free functions that keep no state of their own, though forcing the look changes the palette of
 * the whole application. For a render, the window is first given its colours and size, then a
 * target is picked among the top-level widgets, and that target is drawn and encoded in memory.
 * Saving bytes to disk is a separate step, as is building the receipt's text. A missing target is
 * passed on as null and becomes an error only when it is rendered.
 */
#include "Velto_Desktop/shell/DiagnosticsHarness.h"

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>
#include <cerrno>
#include <cmath>

#include "Velto_Desktop/model/DesktopUIError.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Url.h"
#include "services/bundles/ContextBundleManifest.h"

namespace velto {

namespace {

// Narrower windows are the settings window and menus, never the workspace.
constexpr int kMinimumWorkspaceWidth = 900;
constexpr QSize kPreviewSize{1260, 820};
constexpr QSize kCompactPreviewSize{980, 660};

// A dialog without a parent, or one whose parent's window is hidden, does not count, even when it
// is itself visible.
bool isVisibleWindowModalDialog(const QWidget* widget) {
    const auto* dialog = qobject_cast<const QDialog*>(widget);
    return dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal &&
           dialog->parentWidget() && dialog->parentWidget()->window()->isVisible();
}

}  // namespace

void writeDiagnosticLine(int fileDescriptor, std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    // One write per line; a short write only happens on a full pipe, and the rest follows.
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t count = ::write(fileDescriptor, bytes.data() + written, bytes.size() - written);
        // Interrupted by a signal before any byte went out: the same bytes are tried again.
        if (count < 0 && errno == EINTR) continue;
        // Any other error drops the rest of the line, and the caller is not told.
        if (count <= 0) return;
        written += std::size_t(count);
    }
}

void syntheticLifecycle(const LaunchOptions& options, std::string_view event) {
    if (!options.marksSyntheticLaunch()) return;
    writeDiagnosticLine(STDERR_FILENO, "Velto synthetic lifecycle: " + std::string(event));
}

std::vector<std::string> linkArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    // Argument 0 is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // Options and other text that is no URL of this scheme are passed over without an error. A
        // link is kept as it was given, not as parsed.
        std::optional<Url> url = Url::parse(arguments[i]);
        if (url && url->scheme() == "velto") links.push_back(arguments[i]);
    }
    return links;
}

QPalette syntheticPalette(PreviewColorScheme scheme) {
    // Taken from the style in use at the time of the call, so the colours are fixed only if the
    // style was set before.
    QPalette palette = QApplication::style()->standardPalette();
    if (scheme == PreviewColorScheme::light) return palette;
    const QColor window(0x2B, 0x2B, 0x2B);
    const QColor text(0xEE, 0xEE, 0xEE);
    const QColor button(0x3A, 0x3A, 0x3A);
    const QColor disabled(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, button);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Highlight, QColor(0x85, 0xDC, 0xC4));
    palette.setColor(QPalette::HighlightedText, QColor(0x16, 0x1A, 0x1A));
    // Must follow the calls above: setColor without a group sets the disabled group too, and would
    // overwrite these greys.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    return palette;
}

void configureSyntheticWindow(QWidget& window, const WorkspaceModel& workspace) {
    const std::optional<PreviewColorScheme> scheme = workspace.previewColorScheme();
    if (!scheme || !workspace.allowsSyntheticDiagnostics()) return;

    // The app's views take light or dark from the application palette.
    const QPalette palette = syntheticPalette(*scheme);
    // Set for the whole application, not just this window; the copy below changes only the
    // window's own background.
    QApplication::setPalette(palette);
    QPalette windowPalette = palette;
    windowPalette.setColor(QPalette::Window, *scheme == PreviewColorScheme::dark
                                                 ? palette.color(QPalette::Window)
                                                 : QColor(Qt::white));
    window.setPalette(windowPalette);
    window.setAutoFillBackground(true);

    const LaunchOptions& options = workspace.launchOptions();
    if (options.contains(kRenderPreviewOption)) {
        // This is the size without the window's frame, and a larger minimum size of the window
        // still wins over it.
        window.resize(options.contains(kPreviewCompactOption) ? kCompactPreviewSize : kPreviewSize);
    }
}

QWidget* previewTarget() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Dialogs get a pass of their own, so that one is preferred to the workspace window beneath it
    // wherever the two stand in the list.
    for (QWidget* window : windows)
        if (isVisibleWindowModalDialog(window)) return window;
    for (QWidget* window : windows) {
        if (window->isVisible() && !qobject_cast<QDialog*>(window) &&
            window->width() >= kMinimumWorkspaceWidth)
            return window;
    }
    return nullptr;
}

QByteArray renderPreviewPNG(QWidget* target, PreviewColorScheme scheme) {
    if (!target) {
        throw DesktopUIError::message("The native workspace window was not available for preview.");
    }
    // Style and layout changes still pending are applied now instead of by the event loop, so the
    // grab shows the final geometry.
    target->ensurePolished();
    if (QLayout* layout = target->layout()) layout->activate();
    const QPixmap bitmap = target->grab();
    if (bitmap.isNull()) throw DesktopUIError::message("Could not allocate a preview bitmap.");

    // Whatever the widgets left transparent shows the background of the scheme, never a
    // checkerboard or garbage.
    QImage canvas(bitmap.size(), QImage::Format_RGB32);
    if (canvas.isNull())
        throw DesktopUIError::message("Could not create an opaque preview canvas.");
    canvas.fill(scheme == PreviewColorScheme::dark ? Qt::black : Qt::white);
    {
        // The block ends the painter before the canvas is encoded.
        QPainter painter(&canvas);
        // The pixmap's size is in device pixels, while the canvas has a pixel ratio of 1. At a
        // ratio of 2, a 1260 x 820 window gives a 2520 x 1640 pixmap; drawn at a point alone it
        // would cover only a quarter of the canvas, so the target rectangle is given in full.
        painter.drawPixmap(QRect(QPoint(0, 0), bitmap.size()), bitmap);
    }

    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || png.isEmpty())
        throw DesktopUIError::message("Could not encode the preview.");
    return png;
}

void writeFileCreatingFolders(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    // The folder has to exist before it can be opened below; the file is then named relative to
    // that open folder.
    createDirectories(folder);
    writeFileAtomically(Folder::openFollowingLinks(folder), file.filename().string(), bytes,
                        std::nullopt);
}

std::string encodeReadyReceipt(const ReadyReceipt& receipt) {
    // The members are written in alphabetical order by hand, so a new one belongs at its place in
    // that order.
    JsonWriter writer(JsonWriter::Options{.escapeSlashes = true});
    writer.beginObject();
    writer.key("libraryReady");
    writer.boolean(receipt.libraryReady);
    writer.key("pid");
    writer.integer(receipt.pid);
    writer.key("profileRoot");
    writer.string(receipt.profileRoot);
    writer.key("readyAt");
    // Rounded down, so the time given is never later than the real one: 12.9 becomes 12, and -0.5,
    // before the reference date, becomes -1.
    writer.string(
        formatInternetDateTime(Instant{std::floor(receipt.readyAt.secondsSinceReferenceDate)}));
    writer.key("schemaVersion");
    writer.integer(1);
    writer.key("windowVisible");
    writer.boolean(receipt.windowVisible);
    writer.endObject();
    // The writer's text is spread over lines only here, once it is complete.
    return prettyPrintCompactJson(writer.take());
}

}  // namespace velto
