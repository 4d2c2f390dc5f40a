#pragma once

#include <filesystem>

namespace velto {

// True when the desktop's default handler for the file could run a program instead of showing
// a document: the file is, by any type its name suggests or by its content, a launcher or an
// executable type, or a type derived from one (scripts derive from the executable type). Also
// true when the system has no MIME database to tell, since nothing could then be ruled out.
//
// Stored originals keep their names, and names of files from mail or Drive come from whoever
// sent them: "syllabus.desktop", "notes.exe", "run.sh". A read-only mode does not stop a
// launcher file or an interpreter from running them.
bool mayRunAsProgram(const std::filesystem::path& file);

}  // namespace velto
