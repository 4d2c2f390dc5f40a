#include "Velto_Desktop/model/ProgramFileTypes.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>
#include <iterator>

namespace velto {

namespace {

// Launchers and executables, by their shared MIME database names. Types derived from one of
// them (such as the script types derived from the executable type) count too. Windows
// programs are named both ways, as newer databases name them "x-msdownload".
constexpr const char* kProgramTypes[] = {
    "application/x-desktop",        "application/x-executable",  "application/x-sharedlib",
    "application/x-pie-executable", "application/x-shellscript", "application/x-ms-dos-executable",
    "application/x-msdownload",     "application/x-msi",         "application/x-java-archive",
    "application/vnd.appimage",
};

bool isProgramType(const QMimeType& type) {
    for (const char* name : kProgramTypes)
        if (type.inherits(QString::fromLatin1(name))) return true;
    return false;
}

}  // namespace

bool mayRunAsProgram(const std::filesystem::path& file) {
    QMimeDatabase database;
    // Without the database every file would look like plain bytes.
    if (!database.mimeTypeForName(QStringLiteral("application/x-executable")).isValid())
        return true;

    // Every type the name matches: a handler may go by any of them.
    const QString name = QFile::decodeName(file.filename().c_str());
    for (const QMimeType& type : database.mimeTypesForFileName(name))
        if (isProgramType(type)) return true;
    // And what the bytes are, whatever the name says.
    const QString path = QFile::decodeName(file.c_str());
    return isProgramType(database.mimeTypeForFile(path, QMimeDatabase::MatchContent));
}

}  // namespace velto
