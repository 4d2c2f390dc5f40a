#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace velto {

struct WindowContextWriterSide;

// Writes the remembered page (window-context.json) on a worker thread of its own, so that a page
// switch never waits for the disk: the atomic write syncs the file and its folder, which takes
// a tenth of a second on a busy or network drive. Only the newest page asked for is written;
// one asked for while another is being written follows it. The worker counts among those the
// end of main waits for (waitForWorkers). Main thread only, apart from the worker.
class WindowContextWriter {
  public:
    WindowContextWriter();
    // Waits for the page being written and the one asked for after it.
    ~WindowContextWriter();
    WindowContextWriter(const WindowContextWriter&) = delete;
    WindowContextWriter& operator=(const WindowContextWriter&) = delete;

    // Writes `encodedRoute` as the library's remembered page, unless `root` no longer holds a
    // library (its drive is away): the file would stay behind on the empty mount point. Every
    // failure is let go: the page is a convenience, and a library that cannot take the file
    // opens on the home page next time.
    void remember(std::filesystem::path root, std::string encodedRoute);

    // Returns once every page asked for so far was written or given up.
    void waitUntilWritten();

  private:
    std::shared_ptr<WindowContextWriterSide> side_;
};

}  // namespace velto
