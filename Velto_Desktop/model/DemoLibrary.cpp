// The fictional library of "--demo" launches: two terms, four classes (two of them "CS 201" in
// different terms, one archived), a handout per class, a study log and a coursework item, so
// that every page has something to show without touching the student's own library.

#include <system_error>

#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "platform/Files.h"
#include "platform/TemporaryFolder.h"
#include "services/library/MaterialService.h"

namespace velto {

namespace {

constexpr const char* kMaterialsFolderPrefix = "Velto-Demo-Materials-";
// Passed only on the direct MaterialService path in seedDemo(); an import hook is given just the
// file and the class id.
constexpr const char* kMaterialKind = "document";
constexpr const char* kTimeZone = "America/Los_Angeles";

// One row of the table below. The pointers refer to string literals, so a row owns nothing and
// copies freely. Course codes may repeat, so nothing here may use one as a key.
struct DemoClass {
    const char* courseCode;
    const char* title;
    const char* instructor;
    // Used twice: seedDemo() picks the term's id by it, and demoClass() hands it on to the
    // enrollment.
    bool inPreviousTerm;
    const char* handout;  // Markdown, no line feed at the end
};

// All persons, courses and texts are fictional. The heading dashes are em dashes and the title
// of the previous offering holds a middle dot, as real course data does.
const DemoClass kDemoClasses[] = {
    {"CS 201", "Data Structures", "Dr. Example", false,
     "# Fictional CS 201 \u2014 Hash Tables\n\n"
     "Hash tables associate keys with values. A hash function chooses a bucket. Collisions can "
     "be handled with chaining or open addressing.\n\n"
     "The load factor is the number of entries divided by the number of buckets. Under uniform "
     "hashing, lookup has expected constant time. This fictional handout recommends rehashing "
     "at a load factor of 0.75.\n\n"
     "Practice: compare a chaining table and a linear probing table for the same key "
     "sequence."},
    {"PHIL 104", "Ethics and Technology", "Dr. Fiction", false,
     "# Fictional PHIL 104 \u2014 Technology and Responsibility\n\n"
     "This sample reading distinguishes intended outcomes from foreseeable consequences. A "
     "strong ethical argument states its assumptions and considers a concrete "
     "counterexample.\n\n"
     "Discussion: who is responsible when a tool changes how people make decisions?"},
    {"LIT 109", "World Literature", "Prof. Sample", false,
     "# Fictional LIT 109 \u2014 Reading Journal\n\n"
     "This sample course compares narrative voice across short stories. Keep quotations linked "
     "to the precise source passage and distinguish a narrator's claims from the author's "
     "position."},
    {"CS 201", "Data Structures \u00B7 Previous Offering", "", true,
     "# Fictional CS 201 \u2014 Prior Offering\n\n"
     "This is a different enrollment in an earlier term. Its context must stay distinct from "
     "the current CS 201 class even though the code repeats."},
};

// The id is drawn here, so a term must be made once and then reused: a second call with the same
// name gives a different term, and classes pointing at the first would not belong to it.
AcademicTerm demoTerm(const char* name, bool archived) {
    return AcademicTerm{.id = Uuid::random(),
                        .name = Text(name),
                        .startDate = std::nullopt,
                        .endDate = std::nullopt,
                        .timeZoneID = Text(kTimeZone),
                        .archived = archived};
}

ClassEnrollment demoClass(const DemoClass& demo, const Uuid& termID) {
    return ClassEnrollment::make(Uuid::random(), termID, std::nullopt, Text(demo.courseCode),
                                 Text(demo.title), Text(""), Text(demo.instructor), std::nullopt,
                                 demo.inPreviousTerm, std::nullopt, std::nullopt, std::nullopt);
}

// "CS 201" and position 1 give "CS-201-Handout-1.md".
std::string handoutFileName(const std::string& courseCode, std::size_t position) {
    std::string name = courseCode;
    // Only spaces are replaced. A code holding a slash would no longer give a plain file name.
    for (char& c : name)
        if (c == ' ') c = '-';
    // The position keeps names apart when codes repeat: the two "CS 201" rows, first and fourth,
    // give "CS-201-Handout-1.md" and "CS-201-Handout-4.md".
    return name + "-Handout-" + std::to_string(position) + ".md";
}

// The private folder the handouts are written to before their import, removed with whatever
// it holds however seeding ends.
class HandoutFolder {
  public:
    // The random id gives each launch a folder of its own, so demo launches sharing one temporary
    // folder do not meet.
    explicit HandoutFolder(const std::filesystem::path& temporaryFolder)
        : path_(temporaryFolder / (kMaterialsFolderPrefix + Uuid::random().string())) {
        // The parent has to exist before the private folder can be made inside it.
        createDirectories(temporaryFolder);
        // The parent is passed separately, so only the last component of path_ goes in as the
        // name.
        folder_.emplace(createPrivateFolder(temporaryFolder, path_.filename().string()));
    }
    ~HandoutFolder() {
        // With an error code, a failed removal is dropped rather than thrown; an exception leaving
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, and the first one destroyed would take
    // the files from the other.
    HandoutFolder(const HandoutFolder&) = delete;
    HandoutFolder& operator=(const HandoutFolder&) = delete;

    // Returns the full path because the import takes a path, while the file itself is created
    // relative to the open folder. Names must be unique within one HandoutFolder.
    std::filesystem::path write(const std::string& name, std::string_view text) {
        createFileExclusively(*folder_, name, text, 0600);
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
    // Optional because it can be filled only in the constructor's body, once the parent directory
    // exists.
    std::optional<Folder> folder_;
};

}  // namespace

// Works in a fixed order: terms and classes first, then a handout imported for each class, then
// the study log and coursework, and last the view. Every call draws new ids and appends without
// looking for earlier demo records, so a second call on the same library would add a second set.
void WorkspaceModel::seedDemo() {
    // Without an open library nothing happens: no folder is made and no notice is set.
    if (!repository_) return;

    const AcademicTerm current = demoTerm("Fictional Autumn Term", false);
    const AcademicTerm previous = demoTerm("Fictional Previous Term", true);
    std::vector<ClassEnrollment> classes;
    // Keeps the order of kDemoClasses, which the import loop relies on to pair classes[n] with the
    // handout of row n.
    for (const DemoClass& demo : kDemoClasses)
        classes.push_back(demoClass(demo, demo.inPreviousTerm ? previous.id : current.id));

    // Stored before any import, since the handouts are filed under these class ids. The records
    // are copied rather than moved because the code below still reads the ids and course codes.
    repository_->update([&](ContextState& state) {
        state.terms.push_back(current);
        state.terms.push_back(previous);
        state.classes.insert(state.classes.end(), classes.begin(), classes.end());
    });

    {
        // Lives to the end of this block, so the handout files stay on disk through all the
        // imports and the steps after them, and go when the block is left, by an exception too.
        HandoutFolder handouts(launch_.temporaryFolder);
        for (std::size_t n = 0; n < classes.size(); ++n) {
            const std::filesystem::path file = handouts.write(
                handoutFileName(classes[n].courseCode.str(), n + 1), kDemoClasses[n].handout);
            // A hook, when set, replaces the direct import entirely. The path it gets is valid
            // only until the block ends.
            if (demoMaterialImport_) {
                demoMaterialImport_(file, classes[n].id);
            } else {
                MaterialService(*repository_)
                    .importMaterial(file, classes[n].id, std::nullopt, kMaterialKind);
            }
        }

        // The first row of kDemoClasses, the current "CS 201". Putting another row first would
        // attach the hash table log and assignment to the wrong class.
        const Uuid dataStructures = classes.front().id;
        ActivityEntry studyLog{
            .id = Uuid::random(),
            .classID = dataStructures,
            .kind = Text("study_log"),
            .title = Text("Review collision strategies"),
            .body = Text("Compared chaining and open addressing. Open question: how does "
                         "clustering affect expected lookup time?"),
            .eventAt = Instant::now(),
            .recordedAt = Instant::now(),
            .version = 1,
            .revisionID = Uuid::random(),
            .content = std::nullopt,
            .citations = {},
            .agentIdentity = std::nullopt,
            .inputContextManifest = std::nullopt,
            .supersedesID = std::nullopt,
        };
        // Its due day is fixed rather than counted from the launch, unlike the study log's times,
        // which are taken from the clock.
        CourseworkItem practice{
            .id = Uuid::random(),
            .classID = dataStructures,
            .title = Text("Hash Table Practice"),
            .kind = Text("assignment"),
            .due = AcademicDeadline::dateOnly(LocalDate{2026, 11, 24}),
            .status = Text("in_progress"),
            .submissionURL = std::nullopt,
            .version = 1,
            .sourceCitation = std::nullopt,
            .relatedCitations = std::nullopt,
        };
        // Both records go in with one update, after the imports: if an import throws, neither is
        // added.
        repository_->update([&](ContextState& state) {
            state.activities.push_back(studyLog);
            state.coursework.push_back(practice);
        });

        // Runs after the last update, so the model reads the complete demo library before the
        // selection names one of its classes.
        refresh();
        setSelection(WorkspaceRoute::classDetail(dataStructures));
        setNotice(
            "Demo profile: fictional classes only. Your personal library and recorder are "
            "unchanged.");
    }
}

}  // namespace velto
