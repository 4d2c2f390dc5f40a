// The set-up texts of a grant: where the bridge is expected, the launch command run through a
// real POSIX shell with a stand-in program that reports the arguments it received, and the MCP
// client configuration with the cases where it is withheld.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Velto_Desktop/agents/model/BridgeExecutable.h"
#include "Velto_Desktop/agents/model/GrantCommands.h"
#include "services/AgentBridgeConfiguration.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/TempDirectory.h"

namespace velto {
namespace grant_commands_test {

// The same identifier in both cases of letters: parsed from lower case here, expected in upper
// case in every text below.
const Uuid kGrantID = *Uuid::parse("4f1c2a9e-0b7d-4c55-9a1e-6d2f3b8c7e10");
const std::string kGrantText = "4F1C2A9E-0B7D-4C55-9A1E-6D2F3B8C7E10";

// The string constructor repeats a single char; this repeats a whole sequence, which the two-byte
// letter in the configuration cases needs.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// A bundle path ending in ".app" wins and leads to Contents/Helpers. Otherwise the bridge is
// expected in the executable's own folder, and with neither of them the placeholder path is
// returned.
TEST(BridgeExecutablePathTest, FollowsBundleThenExecutableThenPlaceholder) {
    struct Case {
        std::optional<std::string> bundle;
        std::optional<std::string> executable;
        std::string expected;
    };
    // A slash after the bundle name doesn't hide its extension. An ".App" bundle with an
    // executable falls through to that executable's folder, without one to the placeholder, and an
    // empty executable path counts as none.
    const Case cases[] = {
        {"/Applications/Velto Desktop.app", "/Applications/Velto Desktop.app/Contents/MacOS/Velto",
         "/Applications/Velto Desktop.app/Contents/Helpers/VeltoAgentBridge"},
        {"/Applications/Velto Desktop.app/", std::nullopt,
         "/Applications/Velto Desktop.app/Contents/Helpers/VeltoAgentBridge"},
        // Only exactly "app" marks a bundle; anything else goes by the executable.
        {"/Applications/Velto Desktop.App", "/Applications/Velto Desktop.App/Velto",
         "/Applications/Velto Desktop.App/VeltoAgentBridge"},
        {"/opt/velto", "/opt/velto/VeltoDesktop", "/opt/velto/VeltoAgentBridge"},
        {std::nullopt, "/opt/velto/VeltoDesktop", "/opt/velto/VeltoAgentBridge"},
        {std::nullopt, "/home/student/Velto's build/bin/VeltoDesktop",
         "/home/student/Velto's build/bin/VeltoAgentBridge"},
        {"/Applications/Velto Desktop.App", std::nullopt, "/path/to/VeltoAgentBridge"},
        {std::nullopt, std::nullopt, "/path/to/VeltoAgentBridge"},
        {std::nullopt, "", "/path/to/VeltoAgentBridge"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.bundle.value_or("(no bundle)") + " | " +
                     each.executable.value_or("(no executable)"));
        EXPECT_EQ(bridgeExecutablePath(each.bundle, each.executable), each.expected);
    }
}

TEST(BridgeExecutablePathTest, TheRunningProgramLooksBesideItsOwnExecutable) {
    // Linux names the running binary through this link. In the test that is the test program
    // itself, so the bridge is expected in the test program's folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(installedBridgeExecutablePath(), (self.parent_path() / "VeltoAgentBridge").string());
}

// Inside single quotes the shell treats every character but the apostrophe literally. An
// apostrophe therefore closes the quotes, is added with a backslash, and opens them again: Class's
// becomes 'Class'\''s'.
TEST(LaunchCommandTest, QuotesBothPathsAndEndsWithTheUpperCaseGrant) {
    EXPECT_EQ(
        launchCommand("/opt/velto/VeltoAgentBridge", "/tmp/Class's Library", kGrantID),
        "'/opt/velto/VeltoAgentBridge' --root '/tmp/Class'\\''s Library' --grant " + kGrantText);
    // An empty text still yields a pair of quotes, since without them the shell would drop the
    // argument altogether.
    EXPECT_EQ(shellQuoted(""), "''");
    // Two apostrophes give the opening quote, the four-character escape twice, and the closing
    // quote.
    EXPECT_EQ(shellQuoted("''"), "''\\'''\\'''");
    // Nothing trimmed: blanks and line breaks at the ends stay inside the quotes.
    EXPECT_EQ(launchCommand(" /b ", "/l\n", kGrantID),
              "' /b ' --root '/l\n' --grant " + kGrantText);
}

// A stand-in for the bridge that writes each argument it receives followed by a NUL byte.
class LaunchCommandThroughShellTest : public ::testing::Test {
  protected:
    // Prepares the script, the place of its report and an empty working folder, all below one
    // temporary folder.
    void SetUp() override {
        // Quotes and a blank in the program's own folder too.
        const std::filesystem::path bin = folder_.path() / "Bridge's bin";
        std::filesystem::create_directories(bin);
        helper_ = bin / "VeltoAgentBridge";
        report_ = folder_.path() / "arguments";
        // The shell's printf reuses its format for each argument, so each one is written followed
        // by a NUL. Line breaks may occur inside an argument but a NUL can't, which makes the
        // split in run() unambiguous. The unnamed stream closes with the statement, before the
        // script is first executed.
        std::ofstream(helper_) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << report_.string()
                               << "'\n";
        ::chmod(helper_.c_str(), 0755);
        workingFolder_ = folder_.path() / "work";
        std::filesystem::create_directories(workingFolder_);
    }

    // The arguments the stand-in received when `command` ran through `/bin/sh -c`.
    std::vector<std::string> run(const std::string& command) {
        // Drops the previous report. A command that never reaches the script then yields an empty
        // list and not the arguments of the run before.
        std::filesystem::remove(report_);
        QProcess shell;
        // A command smuggled in through a library path would run here, so a file it creates with a
        // relative name ends up where the test looks for it.
        shell.setWorkingDirectory(QString::fromStdString(workingFolder_.string()));
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QString::fromStdString(command)});
        // Waits ten seconds at most. These checks record a failure but don't stop the function,
        // which still returns whatever was reported.
        EXPECT_TRUE(shell.waitForFinished(10'000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        std::ifstream in(report_, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> arguments;
        std::size_t start = 0;
        // Each NUL ends one argument, so "--root", NUL, "-rf", NUL gives two entries. An empty
        // argument would be kept as an empty string; bytes after the last NUL are ignored.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        return arguments;
    }

    testing::TempDirectory folder_{"velto-launch"};
    std::filesystem::path helper_;
    std::filesystem::path report_;
    std::filesystem::path workingFolder_;
};

// Builds the command for each path, runs it and compares the received arguments with the
// originals, so the quoting is judged by a shell and not by an expected spelling.
TEST_F(LaunchCommandThroughShellTest, TheShellPassesEveryLibraryPathUnchangedAsOneArgument) {
    // The paths cover variables, both forms of command substitution, a backslash, a line break, an
    // attempt to close the quotes, a leading dash and a blank at the end. Unquoted, each would be
    // changed, split or executed, apart from "-rf", which must simply arrive as the value of
    // --root.
    const std::string libraries[] = {
        "/tmp/Class Library", "/tmp/Class's Library", "/tmp/$HOME",       "/tmp/back\\slash",
        "/tmp/$(touch x)",    "/tmp/`touch x`",       "/tmp/line\nbreak", "-rf",
        "/tmp/'; touch x; '", "/tmp/trailing blank ",
    };
    for (const std::string& library : libraries) {
        SCOPED_TRACE(library);
        const std::vector<std::string> received =
            run(launchCommand(helper_.string(), library, kGrantID));
        EXPECT_EQ(received, (std::vector<std::string>{"--root", library, "--grant", kGrantText}));
        // Three of the paths contain "touch x". The arguments alone might look right even if that
        // had run, so the file it would create is checked too.
        EXPECT_FALSE(std::filesystem::exists(workingFolder_ / "x")) << "a command ran";
    }
}

// The text is read back with the bridge configuration's own decoder, so the check covers values
// and not layout. The apostrophe in the library path stays as it is: these arguments are a JSON
// list and need no shell quoting.
TEST(ConfigurationTextTest, NamesTheConnectionBridgeLibraryAndGrant) {
    const std::optional<std::string> json = configurationText(
        "Claude Duet", "/opt/velto/VeltoAgentBridge", "/tmp/Class's Library", kGrantID);
    // The optional is dereferenced next, so a withheld text has to end the test here.
    ASSERT_TRUE(json);
    const AgentBridgeConfiguration read = AgentBridgeConfiguration::decode(*json);
    ASSERT_EQ(read.mcpServers.count("Claude Duet"), 1u);
    const AgentBridgeConfiguration::Server& server = read.mcpServers.at("Claude Duet");
    EXPECT_EQ(server.command, "/opt/velto/VeltoAgentBridge");
    EXPECT_EQ(server.args,
              (std::vector<std::string>{"--root", "/tmp/Class's Library", "--grant", kGrantText}));
    // JSON also allows a slash to be written with a backslash before it, and decoding hides the
    // difference, so the raw text is searched.
    EXPECT_NE(json->find("\"/opt/velto/VeltoAgentBridge\""), std::string::npos)
        << "slashes unescaped";
}

TEST(ConfigurationTextTest, IsWithheldWhenItCannotNameExactlyThisLibrary) {
    struct Case {
        const char* why;
        std::string name;
        std::string bridge;
        std::string library;
        bool shown;
    };
    // The name is trimmed and then limited to 128 bytes, not characters: 65 letters of two bytes
    // make 130 and are refused. Paths get no such trimming; a blank or line break at an end
    // withholds the text. A path may have 4096 bytes, here the slash plus 4095 letters, and the
    // bridge path must be absolute, which the placeholder is.
    const Case cases[] = {
        {"padded name, trimmed in the entry", "  Claude Duet \n", "/b/VeltoAgentBridge", "/l",
         true},
        {"128-byte name", std::string(128, 'n'), "/b/VeltoAgentBridge", "/l", true},
        {"129-byte name", std::string(129, 'n'), "/b/VeltoAgentBridge", "/l", false},
        {"65 two-byte letters", repeated("\xC3\xA9", 65), "/b/VeltoAgentBridge", "/l", false},
        {"blank name", " \t", "/b/VeltoAgentBridge", "/l", false},
        {"placeholder bridge", "Codex", "/path/to/VeltoAgentBridge", "/l", true},
        {"relative bridge", "Codex", "bin/VeltoAgentBridge", "/l", false},
        {"library ending in a blank", "Codex", "/b/VeltoAgentBridge", "/tmp/Library ", false},
        {"library ending in a line break", "Codex", "/b/VeltoAgentBridge", "/tmp/Library\n", false},
        {"bridge starting with a blank", "Codex", " /b/VeltoAgentBridge", "/l", false},
        {"library of 4096 bytes", "Codex", "/b/VeltoAgentBridge", "/" + std::string(4095, 'l'),
         true},
        {"library of 4097 bytes", "Codex", "/b/VeltoAgentBridge", "/" + std::string(4096, 'l'),
         false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.why);
        EXPECT_EQ(configurationText(each.name, each.bridge, each.library, kGrantID).has_value(),
                  each.shown);
    }
}

}  // namespace grant_commands_test
}  // namespace velto
