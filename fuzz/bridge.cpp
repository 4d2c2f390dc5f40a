// The agent bridge's request handling, in-process on a small real library (one class with one
// material, one grant with every capability), built once per process in a temporary folder.
// Each line of the input is one message from the agent's client, handled by a fresh session
// as the bridge program would. Any message must get a reply, or a JsonDecodeError when the line
// is not JSON: the server turns every other failure into a reply.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "bridge/BridgeServer.h"
#include "bridge/JSONValue.h"
#include "core/ContextRepository.h"
#include "fuzz/FuzzInput.h"
#include "platform/JsonReader.h"
#include "services/extraction/ExtractionDocument.h"
#include "services/extraction/TextPassages.h"
#include "tests/support/ModelFixtures.h"

namespace {

using namespace velto;

const Uuid kFuzzClassID = fixtures::uuid(101);
const Uuid kFuzzMaterialID = fixtures::uuid(111);
const Uuid kFuzzRevisionID = fixtures::uuid(121);
const Uuid kFuzzGrantID = fixtures::uuid(201);
const Uuid kFuzzConnectionID = fixtures::uuid(301);

// The library, removed when the process ends.
class BridgeFuzzLibrary {
  public:
    BridgeFuzzLibrary() {
        std::string pattern = (libraryParent() / "velto-fuzz-XXXXXX");
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        fill(ContextRepository(root()));
    }
    ~BridgeFuzzLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path root() const { return folder_ / "Library"; }

  private:
    // Every session records its client on the library, so most inputs write the library
    // document with its fsyncs; in memory (/dev/shm) those cost nothing and the fuzzer runs
    // about ten times as many inputs.
    static std::filesystem::path libraryParent() {
        std::error_code error;
        if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
        return std::filesystem::temp_directory_path();
    }

    static void fill(ContextRepository&& repository) {
        ClassEnrollment enrollment = fixtures::enrollment(kFuzzClassID, std::nullopt, "CS 101");
        enrollment.title = Text("Algorithms");
        auto material =
            fixtures::material(kFuzzClassID, kFuzzMaterialID, kFuzzRevisionID, "Lecture notes");
        material.revision.original = repository.storePayload("Sorting and searching", "text/plain");
        material.revision.text = repository.storePayload(
            encodeExtractionDocument(textDocument(
                "Merge sort splits the list in halves.\nBinary search halves the range.")),
            std::string(kExtractionMediaType));
        material.revision.extractionState = Text("ready");
        material.material.kind = "document";
        material.material.origin = Text("Lecture notes.txt");
        AgentConnection connection = fixtures::connection(kFuzzConnectionID);
        connection.capabilities = {Text(kCapabilityReadContext), Text(kCapabilityProposeNote),
                                   Text(kCapabilityProposeStudyLog)};
        AgentGrant grant = fixtures::grant(kFuzzGrantID, kFuzzConnectionID, {kFuzzClassID});
        repository.update([&](ContextState& state) {
            state.classes.push_back(enrollment);
            state.materials.push_back(material.material);
            state.materialRevisions.push_back(material.revision);
            state.connections.push_back(connection);
            state.grants.push_back(grant);
        });
    }

    std::filesystem::path folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const BridgeFuzzLibrary library;
    BridgeServer server(library.root(), kFuzzGrantID);
    std::string_view rest = fuzzing::inputText(data, size);
    while (!rest.empty()) {
        const auto [line, next] = fuzzing::firstLineAndRest(rest);
        rest = next;
        try {
            const std::optional<JSONValue> reply = server.handle(decodeJSONValue(line));
            if (reply) (void)encodeJSONValue(*reply);
            server.afterReply();
        } catch (const JsonDecodeError&) {
        }
    }
    return 0;
}
