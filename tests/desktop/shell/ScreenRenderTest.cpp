// The screen table: every main screen of the workspace window built over a fixture library, in
// each look (light and dark, the default and the smallest window size), saved as
// build/screens/<screen>-<scheme>-<size>.png. The checks are structural (the picture's size, that
// it is not one colour, the texts a person must find); pixels are never compared, as font
// hinting differs between machines. A view added later adds its rows here.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Velto_Desktop/classes/ClassContextView.h"
#include "Velto_Desktop/classes/ClassSearchView.h"
#include "Velto_Desktop/classes/CourseSectionPicker.h"
#include "Velto_Desktop/common/DisclosureGroup.h"
#include "Velto_Desktop/common/WorkspacePalette.h"
#include "Velto_Desktop/lectures/LectureLibraryView.h"
#include "Velto_Desktop/model/LibraryTransfers.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "Velto_Desktop/model/WorkspaceSearch.h"
#include "Velto_Desktop/shell/Presenter.h"
#include "Velto_Desktop/shell/WorkspaceView.h"
#include "Velto_Desktop/shell/WorkspaceWindow.h"
#include "Velto_Desktop/university/CampusLinkForm.h"
#include "Velto_Desktop/university/CampusResourcesView.h"
#include "Velto_Desktop/university/GradescopeImportView.h"
#include "Velto_Desktop/university/RegistrarImportView.h"
#include "Velto_Desktop/university/SourceBrowserControls.h"
#include "Velto_Desktop/university/SourceItemList.h"
#include "Velto_Desktop/university/UniversityServicesView.h"
#include "Velto_Desktop/university/UniversitySourceBrowserView.h"
#include "services/feed/FeedImporter.h"
#include "services/library/MaterialService.h"
#include "tests/desktop/shell/UniversityBrowserTesting.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/FeedFixture.h"
#include "tests/support/FileTesting.h"
#include "tests/support/ModelFixtures.h"
#include "tests/support/PdfFixture.h"
#include "tests/support/RegistrarServer.h"
#include "tests/support/RepositoryTesting.h"
#include "tests/support/ScreenLooks.h"

namespace velto {
namespace screen_render_test {

using testing::pumpUntil;

// Builds the desktop workspace over temporary fixture libraries, drives it into a chosen state,
// and saves a picture of it while checking its size, its paint and its wording. A table row names
// a library, an arranging step and the texts to find; the parameterised test fills the library,
// starts the model and shows the window before it runs the step. The steps are handed just the
// model, so they reach widgets by searching the application's open windows, which relies on one
// screen being closed before the next is built. The university screens share one scripted site,
// with a fresh keyring for each sheet opened. A second test draws the registrar panel in a frame
// of its own with the same filling and checking helpers.
const Uuid kCurrentTerm = fixtures::uuid(1);
const Uuid kArchivedTerm = fixtures::uuid(2);
// The number has to stay the one `fill` passes to `add` for CS 161, because the materials,
// lectures, proposal and class routes below all refer to the class by this id.
const Uuid kAlgorithms = fixtures::uuid(12);

// Which library a screen is built over.
enum class Library {
    empty,         // a new library without classes
    allArchived,   // every class in an archived term
    populated,     // a current term, an archived one, a class without a term
    unavailable,   // a folder the app cannot open
    withSources,   // populated, and the algorithms class has searchable sources and a lost one
    withLectures,  // populated, and the algorithms class has three transcribed lectures
};

// What a screen shows: the window (with the sheets over it) after `arrange`, and the texts that
// must be findable in its labels.
struct Screen {
    // Becomes the start of the picture's file name and the failure trace, so two rows with one
    // name would write to the same file.
    std::string name;
    Library library;
    // Runs after the window is shown and exposed, so a step may look up widgets that already exist
    // and click them.
    std::function<void(WorkspaceModel&)> arrange;
    // Matched as parts of a label's text. With an empty list a screen is still checked for its
    // size and for having more than one colour.
    std::vector<std::string> texts;
};

// Lecture notes of the algorithms class, imported as the app imports files, and a material whose
// extracted text went missing from the library folder, which a search leaves out.
void addAlgorithmsSources(testing::TemporaryLibrary& library) {
    const std::pair<const char*, const char*> notes[] = {
        {"Week 2 \u2013 Merge sort",
         "Merge sort splits the list in half, sorts each half recursively and merges the two "
         "sorted halves in linear time. The recurrence T(n) = 2T(n/2) + O(n) gives O(n log n)."},
        {"Week 3 \u2013 Master method",
         "The master method solves recurrences of the form T(n) = aT(n/b) + O(n^d); merge sort "
         "is the case a = b^d, where the work per level stays the same."},
        {"Problem set 1",
         "Prove that merge sort makes at most 6n log2 n + 6n operations on an input of n "
         "numbers, and compare it with insertion sort."},
    };
    // The title serves twice, as the name of the file on disk and as the title of the imported
    // material.
    for (const auto& [title, text] : notes) {
        const std::filesystem::path file = library.folder() / (std::string(title) + ".txt");
        testing::writeFile(file, text);
        MaterialService(library.repository())
            .importMaterial(file, kAlgorithms, Text(title), "document");
    }
    const std::filesystem::path handout = library.folder() / "Lost handout.txt";
    testing::writeFile(handout, "Merge sort, annotated in class.");
    // The import has to come first, while the text can still be read. Removing the stored blob
    // afterwards leaves the material and its revision on record, so it still counts among the four
    // materials but has no text for a search to read.
    const SourceMaterial lost =
        MaterialService(library.repository())
            .importMaterial(handout, kAlgorithms, Text("Lost handout"), "document");
    // The revision is found through the id the import returned, so the blobs of the three notes
    // stay in place. `revision.text` is dereferenced without a test, which relies on the import of
    // a text file having recorded an extracted text.
    for (const MaterialRevision& revision : library.repository().state().materialRevisions)
        if (revision.id == lost.currentRevisionID)
            std::filesystem::remove(testing::blobPath(library.root(), *revision.text));
}

// The newest of the algorithms class's lectures, whose transcript the lectures screen shows.
const std::string kNewestLecture = "CS161_2026-10-06_1030.m4a";

// Three lectures of the algorithms class with their transcripts, brought in by a real import of
// a lecture feed and then filed under the class, as a student does with the class change sheet.
void addAlgorithmsLectures(testing::TemporaryLibrary& library) {
    // The cues of a lecture join end to end. In the newest one they run 0 to 8, 8 to 19, 19 to 27,
    // 27 to 41 and 41 to 52, so a cue put in between has to move its neighbours.
    const auto cue = [](double start, double end, const char* speaker, const char* text) {
        return FeedCue{.start = start, .end = end, .text = Text(text), .speaker = Text(speaker)};
    };
    testing::FeedFixture feed;
    feed.addTranscribedRecording(
        "CS161_2026-09-29_1030.m4a",
        {cue(0, 6, "Instructor", "Today we start with divide and conquer."),
         cue(6, 14, "Instructor", "Merge sort is the first example we will analyse.")});
    feed.addTranscribedRecording(
        "CS161_2026-10-01_1030.m4a",
        {cue(0, 7, "Instructor", "Last time we wrote the merge sort recurrence."),
         cue(7, 15, "Instructor", "The master method solves it in one line.")});
    feed.addTranscribedRecording(
        kNewestLecture,
        {cue(0, 8, "Instructor", "Quicksort picks a pivot and partitions around it."),
         cue(8, 19, "Instructor",
             "With a random pivot the expected number of comparisons is O(n log n)."),
         cue(19, 27, "Student", "Does the worst case still happen with random pivots?"),
         cue(27, 41, "Instructor",
             "It can, but only with tiny probability; we will bound it on Thursday."),
         cue(41, 52, "Instructor", "Next: selection in linear time, and why the median helps.")});
    const std::filesystem::path folder = library.folder() / "Lecture Feed";
    feed.write(folder);
    // The importer reads the folder that the fixture has just written, so the recordings are added
    // to the fixture first, then written, then imported.
    FeedImporter(library.repository()).importGeneration(folder);
    // Files every recording in the library under the one class. That is right as long as `fill`
    // adds no recordings of its own, so the three from the feed are all there are.
    library.update([](ContextState& state) {
        for (LectureRecording& recording : state.recordings) recording.classID = kAlgorithms;
    });
}

// The first view of that type in an open window. It is found before it is used: switching a tab
// can delete top-level widgets the old tab owned, which a loop over the windows would then visit.
template <typename View>
View* shownView() {
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        if (auto* view = topLevel->findChild<View*>()) return view;
    return nullptr;
}

// The class page of the algorithms class on one tab. The arrangements only see the model, so
// the page is found among the windows.
void showClassTab(WorkspaceModel& model, CourseSection section) {
    model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    if (auto* page = shownView<ClassContextView>()) page->picker().select(section);
}

// The algorithms class's Lectures tab with the newest lecture chosen, as a click on its row does.
void showNewestLecture(WorkspaceModel& model) {
    showClassTab(model, CourseSection::lectures);
    // Recordings are matched by file name because the import gives them their ids. Should the name
    // not be found, `newest` stays empty and the view is asked to select nothing.
    std::optional<Uuid> newest;
    for (const LectureRecording& recording : model.state().recordings)
        if (recording.filename.str() == kNewestLecture) newest = recording.id;
    if (auto* lectures = shownView<LectureLibraryView>()) lectures->select(newest);
}

// The University Services sheet of the algorithms class on one campus resource, `width` wide;
// the resource's form, for the arrangement to type into.
CampusLinkForm* showCampusResource(WorkspaceModel& model, CampusResource resource, int width) {
    model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    model.setPresentedEditor(
        WorkspaceEditor::UniversityServices{kAlgorithms, UniversitySource::campus});
    // The sheet may appear only once events have run, so they are pumped until its panel exists.
    // The outcome of the wait is not used here: the lookup that follows returns null if the panel
    // did not come, and the callers then stop.
    pumpUntil([] { return shownView<CampusResourcesView>() != nullptr; });
    CampusResourcesView* panel = shownView<CampusResourcesView>();
    if (!panel) return nullptr;
    panel->choose(resource);
    // The panel's window is the sheet itself. Its width is changed and its height kept, so a row
    // such as campus-zoom-570 differs from campus-zoom-720 in the width alone.
    if (auto* sheet = qobject_cast<UniversityServicesView*>(panel->window()))
        sheet->resize(width, sheet->height());
    return panel->resourceView()->findChild<CampusLinkForm*>();
}

// Gradescope with a graded copy just imported.
void showGradescopeImport(WorkspaceModel& model, int width) {
    // The title typed here comes back in the message the row looks for, "Imported Problem set 3
    // (graded).", so both have to change together.
    CampusLinkForm* form = showCampusResource(model, CampusResource::gradescope, width);
    if (!form) return;
    form->titleField()->setText(QStringLiteral("Problem set 3 (graded)"));
    form->addressField()->setText(
        QStringLiteral("https://www.gradescope.com/courses/12/assignments/34/submissions/56"));
    const std::filesystem::path pdf = model.rootURL().parent_path() / "graded.pdf";
    testing::writeFile(pdf, fixtures::PdfBuilder::pages({"Problem set 3: 28/30"}));
    // The file is queued before the button is clicked, so that it is waiting when the import asks
    // the host for a choice. The cast holds because the test builds the model over a `FakeHost`;
    // with another host it would be undefined.
    static_cast<testing::FakeHost&>(model.host()).fileChoices.push_back({pdf});
    if (auto* view = qobject_cast<GradescopeImportView*>(form->parentWidget()))
        view->importButton()->click();
}

// Piazza with an address it refuses under the field.
void showPiazzaCaption(WorkspaceModel& model, int width) {
    CampusLinkForm* form = showCampusResource(model, CampusResource::piazza, width);
    if (!form) return;
    form->titleField()->setText(QStringLiteral("Q&A forum"));
    // The address has no scheme, while the caption the row expects asks for an HTTPS one. Typing
    // is enough to bring the caption up; no button is clicked.
    form->addressField()->setText(QStringLiteral("piazza.com/class"));
}

// Zantic Zoom with a meeting link just saved.
void showZoomSaved(WorkspaceModel& model, int width) {
    CampusLinkForm* form = showCampusResource(model, CampusResource::zoom, width);
    if (!form) return;
    form->titleField()->setText(QStringLiteral("Office hours"));
    form->addressField()->setText(QStringLiteral("https://zantic.zoom.us/j/98765?pwd=abc"));
    // The click comes after both fields are filled, and the title "Office hours" is part of the
    // saved message that the row looks for.
    form->saveButton()->click();
}

// ---- The University Services sheet of the algorithms class, browsing a source ----

// Canvas, Drive and Gmail as the algorithms student sees them, for the whole run.
testing::UniversityBrowserSite& universitySite() {
    static testing::UniversityBrowserSite site;
    static const bool filled = [] {
        // Course 7 is the one that has modules below, so it must be the course that `browseCanvas`
        // reaches with entry 1 of its picker.
        site.canvas(
            "/api/v1/courses?enrollment_type=student&enrollment_state=active&per_page=50",
            R"([{"id": 7, "name": "Design and Analysis of Algorithms", "course_code": "CS 161"},
                        {"id": 8, "name": "Cell Biology", "course_code": "BIO 110"},
                        {"id": 9, "name": "Writing & Rhetoric", "course_code": "PWR 1"}])");
        // The modules come in two pages, and the second is refused.
        site.on(testing::kBrowserCanvasHost, "/api/v1/courses/7/modules?page=2&per_page=50",
                testing::ScriptedReply::respond(503, {}, "{}"));
        site.on(testing::kBrowserCanvasHost, "/api/v1/courses/7/modules?per_page=50",
                testing::browserJSON(
                    R"([{"id": 30, "name": "Week 1 \u2013 Divide and conquer", "items_count": 4},
                        {"id": 31, "name": "Week 2 \u2013 Sorting", "items_count": 3},
                        {"id": 32, "name": "Week 3 \u2013 Graphs", "state": "locked"},
                        {"id": 33, "name": "Week 4 \u2013 Greedy algorithms"},
                        {"id": 34, "name": "Midterm review"},
                        {"id": 35, "name": "Week 5 \u2013 Dynamic programming"}])",
                    {{"Link",
                      "<https://canvas.zantic.edu/api/v1/courses/7/"
                      "modules?page=2&per_page=50>; rel=\"next\""}}));
        // Answers the opening of module 30, the first row of the module list. The page "Merge sort
        // notes" comes second in the reply, after the heading, and is the item `browseCanvas`
        // picks as row 1. The `%5B%5D` is the percent-encoded form of the brackets in `include[]`.
        site.canvas("/api/v1/courses/7/modules/30/items?include%5B%5D=content_details&per_page=50",
                    R"([{"id": 1, "module_id": 30, "title": "Readings", "type": "SubHeader"},
                        {"id": 2, "module_id": 30, "title": "Merge sort notes", "type": "Page",
                         "page_url": "merge-sort-notes", "content_id": 201},
                        {"id": 3, "module_id": 30, "title": "Problem Set 1", "type": "Assignment",
                         "content_id": 100},
                        {"id": 4, "module_id": 30, "title": "Lecture 2 slides.pdf", "type": "File",
                         "content_id": 107}])");
        // Importing the page leads from the item to its body, so the three replies must tell one
        // story: item 2 of module 30, page address `merge-sort-notes`, page id 201.
        site.canvas("/api/v1/courses/7/modules/30/items/2?include%5B%5D=content_details",
                    R"({"id": 2, "module_id": 30, "title": "Merge sort notes", "type": "Page",
                        "page_url": "merge-sort-notes", "content_id": 201})");
        site.canvas("/api/v1/courses/7/pages/merge-sort-notes",
                    R"({"page_id": 201, "title": "Merge sort notes", "url": "merge-sort-notes",
                        "body": "<p>Split, sort each half, merge.</p>"})");
        site.google(testing::kBrowserGoogleHost, "/drive/v3/files", R"({"nextPageToken": "p2",
            "files": [
              {"id": "f1", "name": "Problem Set 3 \u2013 Dynamic programming.pdf",
               "mimeType": "application/pdf", "modifiedTime": "2026-10-02T09:14:00.000Z"},
              {"id": "f2", "name": "Lecture 7 notes", "mimeType": "application/vnd.google-apps.document",
               "modifiedTime": "2026-10-01T17:40:00.000Z"},
              {"id": "f3", "name": "Study group <draft> & answers", "mimeType": "text/plain",
               "modifiedTime": "2026-09-30T20:02:00.000Z"},
              {"id": "f4", "name": "Master method cheat sheet.pdf", "mimeType": "application/pdf",
               "modifiedTime": "2026-09-28T08:00:00.000Z"},
              {"id": "f5", "name": "Quicksort analysis", "mimeType": "application/vnd.google-apps.document",
               "modifiedTime": "2026-09-25T11:30:00.000Z"},
              {"id": "f6", "name": "Syllabus CS 161.pdf", "mimeType": "application/pdf",
               "modifiedTime": "2026-09-20T10:00:00.000Z"}]})");
        site.google(testing::kBrowserGmailHost, "/gmail/v1/users/me/profile",
                    R"({"emailAddress": "student@zantic.edu"})");
        site.google(testing::kBrowserGmailHost, "/gmail/v1/users/me/messages",
                    R"({"messages": [{"id": "m1"}, {"id": "m2"}, {"id": "m3"}]})");
        // Joins the pieces into JSON without escaping them, so the arguments must not hold a bare
        // quote or backslash. For the id "m1" the result begins with `"id": "m1", "threadId":
        // "tm1"`. `parts` is a list of objects with commas between them, to which the square
        // brackets are added here.
        const auto message = [](const char* id, const char* subject, const char* from,
                                const char* date, const std::string& parts) {
            return std::string(R"({"id": ")") + id + R"(", "threadId": "t)" + id +
                   R"(", "payload": {"mimeType": "multipart/mixed", "headers": [
                      {"name": "Subject", "value": ")" +
                   subject + R"("},
                      {"name": "From", "value": ")" +
                   from + R"("},
                      {"name": "Date", "value": ")" +
                   date + R"("}], "parts": [)" + parts + "]}}";
        };
        // A body part with neither a file name nor an attachment id. It stands in all three
        // messages, and alone in the last two, which therefore have nothing to attach.
        const std::string text =
            R"({"partId": "0", "mimeType": "text/plain", "body": {"size": 0}})";
        // The one message with attachments, listed first so that it is row 0 of the search. Its
        // parts are the plain text, the PDF and the CSV file, and the commas between them are part
        // of the string.
        site.google(testing::kBrowserGmailHost, "/gmail/v1/users/me/messages/m1",
                    message("m1", "Problem Set 3 feedback", "Prof. Okafor", "Mon, 5 Oct 2026",
                            text + R"(, {"partId": "1", "mimeType": "application/pdf",
                                 "filename": "PS3 graded.pdf",
                                 "body": {"attachmentId": "a1", "size": 184320}},
                                {"partId": "2", "mimeType": "text/csv",
                                 "filename": "PS3 rubric.csv",
                                 "body": {"attachmentId": "a2", "size": 2048}})"));
        site.google(testing::kBrowserGmailHost, "/gmail/v1/users/me/messages/m2",
                    message("m2", "Office hours moved to Thursday", "CS 161 Staff",
                            "Fri, 2 Oct 2026", text));
        site.google(
            testing::kBrowserGmailHost, "/gmail/v1/users/me/messages/m3",
            message("m3", "Re: Midterm study group", "Maya Chen", "Wed, 30 Sep 2026", text));
        // The value has no meaning of its own; it gives the static something to be initialised
        // with, so that the lambda runs once.
        return true;
    }();
    (void)filled;
    return site;
}

// The sheet of the algorithms class on `source`, `width` wide, its keyring holding what
// `connect` stores; the browser it shows.
UniversitySourceBrowserView* openUniversityBrowser(
    WorkspaceModel& model, UniversitySource source, int width,
    const std::function<void(UniversityCredentials&, testing::FakeSecretStore&)>& connect) {
    // A new secret store for each call, so a sign-in saved for one screen is not found by the
    // next, though both use the same site.
    auto secrets = std::make_shared<testing::FakeSecretStore>();
    auto environment = universitySite().environment(secrets);
    model.setUniversityEnvironment(environment);
    // The credentials are written for the model's own library and through the environment the
    // model was just given, and before the sheet is opened. The sheet therefore finds the sign-in
    // when it starts, which the "Sign-in saved" rows depend on.
    connect(UniversityCredentials::forLibrary(model.rootURL(), environment), *secrets);
    model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
    model.setPresentedEditor(WorkspaceEditor::UniversityServices{kAlgorithms, source});
    UniversityServicesView* sheet = nullptr;
    // The condition also stores the view it finds, so `sheet` is set whenever the wait succeeds
    // and needs no second lookup.
    if (!pumpUntil([&] { return (sheet = shownView<UniversityServicesView>()) != nullptr; }))
        return nullptr;
    sheet->resize(width, sheet->height());
    // Lets the resize and the layout it causes run before the browser is handed out.
    QApplication::processEvents();
    return qobject_cast<UniversitySourceBrowserView*>(sheet->content());
}

// Waits until the browser is idle, and gives false if that takes more than ten seconds. Call it
// right after the action that starts a request: a browser that is not yet busy also counts as
// finished. A refused request ends the wait just as a successful one does.
bool finished(UniversitySourceBrowserView& view) {
    return pumpUntil([&] { return !view.browser().busy(); }, std::chrono::seconds(10));
}

void selectRow(SourceItemList& list, int row) {
    // Setting the current index goes through the list's selection as a choice by the user would.
    // The events are then run so that buttons depending on the selection are up to date before a
    // caller clicks them.
    list.setCurrentIndex(list.model()->index(row, 0));
    QApplication::processEvents();
}

// Canvas with the algorithms course's modules listed. With `moreModules`, "More Results" then
// fails and says so; otherwise "Week 1" is opened and its notes imported.
void browseCanvas(WorkspaceModel& model, int width, bool moreModules) {
    UniversitySourceBrowserView* view =
        openUniversityBrowser(model, UniversitySource::canvas, width,
                              [](UniversityCredentials& store, testing::FakeSecretStore&) {
                                  store.saveCanvasToken("canvas-token-123");
                              });
    if (!view) return;
    // The dereference relies on the sheet having been opened on Canvas, which the call above asks
    // for.
    CanvasBrowserControls& canvas = *view->canvasControls();
    canvas.coursesButton()->click();
    if (!finished(*view)) return;
    canvas.coursePicker()->setCurrentIndex(1);
    // `setCurrentIndex` does not emit `activated`, which Qt keeps for a choice made by the user,
    // so the signal is sent by hand here and for the kind below. Without it the browser would not
    // hear of the choice.
    emit canvas.coursePicker()->activated(1);
    // Entry 5 has to be the modules, since the scripted site has no other listing for course 7. A
    // change in the order of the kinds must be followed here.
    canvas.kindPicker()->setCurrentIndex(5);
    emit canvas.kindPicker()->activated(5);
    canvas.browseButton()->click();
    if (!finished(*view)) return;
    // Row 0 is "Week 1", whose items the site can deliver; the other path selects "Week 2" merely
    // to show a selected row.
    selectRow(*view->resultList(), moreModules ? 1 : 0);
    if (moreModules) {
        view->moreResultsButton()->click();
        // The result is not needed: the 503 also ends the busy state, and its message is what the
        // picture is meant to show.
        finished(*view);
        return;
    }
    // The same button is used twice. On the module it opens the list of items, and once that has
    // replaced the modules, row 1 is the page and the button imports it. The wait in between keeps
    // the second selection from landing in the old list.
    view->primaryButton()->click();
    if (!finished(*view)) return;
    selectRow(*view->resultList(), 1);
    view->primaryButton()->click();
    finished(*view);
}

// A Google source searched for `query`, its second row selected.
UniversitySourceBrowserView* searchGoogle(WorkspaceModel& model, UniversitySource source, int width,
                                          const QString& query) {
    // The folder that holds the library, and not the library itself, is passed on for the sign-in.
    // The lambda may capture it by reference because it runs before `openUniversityBrowser`
    // returns.
    const std::filesystem::path folder = model.rootURL().parent_path();
    UniversitySourceBrowserView* view = openUniversityBrowser(
        model, source, width, [&](UniversityCredentials& store, testing::FakeSecretStore& secrets) {
            // `googleKind` is dereferenced without a test, so this function may be called with a
            // Google source and no other; the callers pass Drive and Gmail.
            testing::storeBrowserGoogleGrant(store, secrets, folder, *googleKind(source));
        });
    if (!view) return nullptr;
    QLineEdit* field = view->googleControls()->searchField();
    field->setText(query);
    // `setText` does not emit `textEdited`, so the signal is sent by hand for the browser to take
    // up the query. Return then starts the search, and so it has to come second.
    emit field->textEdited(query);
    emit field->returnPressed();
    if (!finished(*view)) return nullptr;
    // Gmail takes row 0, the message "m1" that carries the attachments `showGmailAttachments` goes
    // on to load. Drive takes row 1, the Google document "Lecture 7 notes".
    selectRow(*view->resultList(), source == UniversitySource::gmail ? 0 : 1);
    return view;
}

// Gmail with the attachments of the first message listed, scrolled down to them.
void showGmailAttachments(WorkspaceModel& model, int width) {
    UniversitySourceBrowserView* view =
        searchGoogle(model, UniversitySource::gmail, width, QStringLiteral("from:okafor"));
    if (!view) return;
    // Works on the message that `searchGoogle` left selected, so the attachments listed are the
    // graded PDF and the rubric.
    view->loadAttachmentsButton()->click();
    if (!finished(*view)) return;
    selectRow(*view->attachmentList(), 0);
    if (auto* sheet = shownView<UniversityServicesView>())
        sheet->contentArea()->ensureWidgetVisible(view->importAttachmentButton());
}

// Writes the chosen library to disk, and so must run before the library is launched and the model
// built. An empty library is left untouched.
void fill(testing::TemporaryLibrary& library, Library kind) {
    if (kind == Library::empty) return;
    if (kind == Library::unavailable) {
        std::filesystem::create_directories(library.folder());
        // Puts a plain file where the library's folder is expected, so it cannot be opened as one.
        // The parent folder is created first because a file stream does not make missing folders.
        // The stream is a temporary and is closed at the end of the line.
        std::ofstream(library.root()) << "not a library";
        return;
    }
    library.update([kind](ContextState& state) {
        AcademicTerm fall = fixtures::term(kCurrentTerm, "Fall 2026");
        AcademicTerm spring = fixtures::term(kArchivedTerm, "Spring 2026");
        spring.archived = true;
        state.terms = {fall, spring};
        // Both terms are present in either case; what differs is where the two main classes go.
        // With `allArchived` they land in Spring 2026, which is archived, and Fall 2026 stays
        // without classes.
        const Uuid current = kind == Library::allArchived ? spring.id : fall.id;
        // `n` is turned into the class id, so it must differ from call to call. The title is set
        // afterwards, replacing whatever the fixture put there.
        auto add = [&](std::uint64_t n, std::optional<Uuid> term, const char* code,
                       const char* title) {
            ClassEnrollment enrollment = fixtures::enrollment(fixtures::uuid(n), term, code);
            enrollment.title = title;
            state.classes.push_back(enrollment);
        };
        add(11, current, "BIO 110", "Cell Biology");
        add(12, current, "CS 161", "Design and Analysis of Algorithms");
        // Makes four classes in all: two in the fall, one in the archived spring and one without a
        // term. Leaving out the archived one gives the "3 classes" that the home-populated row
        // expects. The proposal gives the review screen something to list.
        if (kind != Library::allArchived) {
            add(14, spring.id, "HIST 201", "Modern Europe, 1789\u20131914");
            add(15, std::nullopt, "", "Reading group: Proust");
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(31), kAlgorithms));
        }
    });
    // The extras refer to the algorithms class, so they come after the update that adds it.
    if (kind == Library::withSources) addAlgorithmsSources(library);
    if (kind == Library::withLectures) addAlgorithmsLectures(library);
}

// Built on the first call and shared by all looks. The steps keep no state between runs, so a row
// can be replayed for each look over a library of its own.
const std::vector<Screen>& screens() {
    static const std::vector<Screen> table = {
        {"home-empty", Library::empty, [](WorkspaceModel&) {}, {"Add your first class"}},
        {"home-all-archived", Library::allArchived, [](WorkspaceModel&) {}, {"Class library"}},
        {"home-populated",
         Library::populated,
         [](WorkspaceModel&) {},
         {"Class library", "3 classes"}},
        {"route-capture",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::capture()); },
         {"Capture"}},
        {"route-university-connections",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::universityConnections()); },
         {"University accounts", "Zantic Canvas"}},
        {"route-class",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
         },
         {"CS 161"}},
        {"route-connections",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::connections()); },
         {"Agent Connections"}},
        {"route-review",
         Library::populated,
         [](WorkspaceModel& model) { model.setSelection(WorkspaceRoute::review()); },
         {"Review Agent Proposals"}},
        {"library-unavailable", Library::unavailable, [](WorkspaceModel&) {}, {}},
        {"banners",
         Library::populated,
         [](WorkspaceModel& model) {
             model.setMissingPayloadCount(3);
             model.setNotice("Imported 2 materials into BIO 110.");
         },
         {"Imported 2 materials into BIO 110."}},
        {"transfer-backup",
         Library::populated,
         [](WorkspaceModel& model) { model.transfers().setTransfer(LibraryTransfer::backup); },
         {}},
        {"transfer-restore",
         Library::populated,
         [](WorkspaceModel& model) { model.transfers().setTransfer(LibraryTransfer::restore); },
         {}},
        {"error-alert-over-sheet",
         Library::populated,
         [](WorkspaceModel& model) {
             // The editor is opened before the error is set, so that the alert appears while the
             // sheet is already up, and the picture holds the two together.
             model.setPresentedEditor(WorkspaceEditor::NewClass{});
             model.setErrorMessage("A class with the course code BIO 110 already exists.");
         },
         {"A class with the course code BIO 110 already exists."}},
        {"restore-confirmation",
         Library::populated,
         [](WorkspaceModel& model) {
             // Setting the address is all it takes to ask for the confirmation. The test clears it
             // again after the checks.
             model.transfers().setRestoreURL("/home/student/Backups/Velto 1");
         },
         {}},
        {"new-agent-grant",
         Library::populated,
         [](WorkspaceModel& model) {
             // The class is opened before the editor, and the row expects the sheet to speak of
             // one selected class.
             model.setSelection(WorkspaceRoute::classDetail(kAlgorithms));
             model.setPresentedEditor(WorkspaceEditor::NewAgentGrant{});
         },
         {"Create Scoped Agent Access", "1 selected class(es) · all class source types"}},
        {"class-materials",
         Library::withSources,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::materials); },
         {"CS 161", "Design and Analysis of Algorithms", "Fall 2026", "4 materials", "0 entries",
          "0 lectures"}},
        {"class-history",
         Library::populated,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::history); },
         {"Design and Analysis of Algorithms"}},
        {"class-coursework",
         Library::populated,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::coursework); },
         {"Design and Analysis of Algorithms"}},
        {"class-search",
         Library::populated,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::search); },
         {"Ask the Sources First"}},
        {"class-lectures",
         Library::populated,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::lectures); },
         {"Design and Analysis of Algorithms"}},
        {"class-lectures-transcript",
         Library::withLectures,
         showNewestLecture,
         {kNewestLecture, "Quicksort picks a pivot and partitions around it."}},
        {"class-capture",
         Library::populated,
         [](WorkspaceModel& model) { showClassTab(model, CourseSection::capture); },
         {"Design and Analysis of Algorithms"}},
        {"class-search-results",
         Library::withSources,
         [](WorkspaceModel& model) {
             // The search tab is opened first, then the query is set and run, so the view already
             // exists when the results arrive. The query fits the algorithms notes, which all
             // speak of merge sort.
             showClassTab(model, CourseSection::search);
             model.search().setText("merge sort");
             model.search().runSearch(0);
             // `labelTexts` passes over hidden labels, so the group of left-out sources is opened.
             // Otherwise the line on the lost handout, "extracted payload unavailable or
             // invalid.", could not be found.
             if (ClassSearchView* search = shownView<ClassSearchView>())
                 search->omissionsGroup()->setExpanded(true);
         },
         {"Results 1\u2013", "extracted payload unavailable or invalid.", "Open Exact Source"}},
        {"campus-gradescope-570",
         Library::populated,
         [](WorkspaceModel& model) { showGradescopeImport(model, 570); },
         {"Imported Problem set 3 (graded). Open the saved PDF in Materials."}},
        {"campus-piazza-570",
         Library::populated,
         [](WorkspaceModel& model) { showPiazzaCaption(model, 570); },
         {"Use a HTTPS Piazza class or meeting address."}},
        {"campus-zoom-570",
         Library::populated,
         [](WorkspaceModel& model) { showZoomSaved(model, 570); },
         {"Saved Office hours to class materials."}},
        {"campus-gradescope-720",
         Library::populated,
         [](WorkspaceModel& model) { showGradescopeImport(model, 720); },
         {"Imported Problem set 3 (graded). Open the saved PDF in Materials."}},
        {"campus-piazza-720",
         Library::populated,
         [](WorkspaceModel& model) { showPiazzaCaption(model, 720); },
         {"Use a HTTPS Piazza class or meeting address."}},
        {"campus-zoom-720",
         Library::populated,
         [](WorkspaceModel& model) { showZoomSaved(model, 720); },
         {"Saved Office hours to class materials."}},
        // The University Services sheet at its narrowest and widest.
        {"university-canvas-modules-570",
         Library::populated,
         [](WorkspaceModel& model) { browseCanvas(model, 570, true); },
         {"Sign-in saved",
          "The service returned HTTP 503. Try again or open the item on its website."}},
        {"university-canvas-import-570",
         Library::populated,
         [](WorkspaceModel& model) { browseCanvas(model, 570, false); },
         {"Week 1 \u2013 Divide and conquer",
          "Saved Merge sort notes in this class\u2019s Materials."}},
        {"university-drive-results-570",
         Library::populated,
         [](WorkspaceModel& model) {
             searchGoogle(model, UniversitySource::drive, 570, QStringLiteral("algorithms"));
         },
         {"Sign-in saved"}},
        {"university-gmail-attachments-570",
         Library::populated,
         [](WorkspaceModel& model) { showGmailAttachments(model, 570); },
         {"Message attachments", "Gmail search supports filters such as from: and subject:."}},
        {"university-canvas-modules-720",
         Library::populated,
         [](WorkspaceModel& model) { browseCanvas(model, 720, true); },
         {"Sign-in saved",
          "The service returned HTTP 503. Try again or open the item on its website."}},
        {"university-canvas-import-720",
         Library::populated,
         [](WorkspaceModel& model) { browseCanvas(model, 720, false); },
         {"Week 1 \u2013 Divide and conquer",
          "Saved Merge sort notes in this class\u2019s Materials."}},
        {"university-drive-results-720",
         Library::populated,
         [](WorkspaceModel& model) {
             searchGoogle(model, UniversitySource::drive, 720, QStringLiteral("algorithms"));
         },
         {"Sign-in saved"}},
        {"university-gmail-attachments-720",
         Library::populated,
         [](WorkspaceModel& model) { showGmailAttachments(model, 720); },
         {"Message attachments", "Gmail search supports filters such as from: and subject:."}},
        // The settings window's three tabs and the tray menu join the table once they exist.
    };
    return table;
}

// Every label text of the widget and the visible dialogs over it.
std::set<std::string> labelTexts(QWidget& window) {
    std::set<std::string> texts;
    std::vector<QWidget*> roots{&window};
    // Takes in visible top-level widgets of any kind, where `windowAndDialogs` keeps to dialogs. A
    // window left over from an earlier screen would add its texts here.
    for (QWidget* topLevel : QApplication::topLevelWidgets())
        if (topLevel != &window && topLevel->isVisible()) roots.push_back(topLevel);
    for (QWidget* root : roots) {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root)) texts.insert(label->text().toStdString());
        // The text of a message box is asked of the box itself, so finding it does not depend on
        // how the box lays out its labels.
        if (auto* box = qobject_cast<QMessageBox*>(root)) texts.insert(box->text().toStdString());
    }
    return texts;
}

bool contains(const std::set<std::string>& texts, const std::string& wanted) {
    for (const std::string& text : texts)
        if (text.find(wanted) != std::string::npos) return true;
    return false;
}

// The window and each visible dialog over it.
std::vector<QWidget*> windowAndDialogs(QWidget& window) {
    // The window comes first, followed by the dialogs in the order in which Qt lists them.
    // `composed` draws them in that same order.
    std::vector<QWidget*> shown{&window};
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (topLevel != &window && topLevel->isVisible() && qobject_cast<QDialog*>(topLevel))
            shown.push_back(topLevel);
    }
    return shown;
}

// The window with each visible dialog drawn over it near the top, as sheets sit.
QImage composed(QWidget& window) {
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    int top = 28;
    for (QWidget* dialog : windowAndDialogs(window)) {
        if (dialog == &window) continue;
        const QImage sheet = dialog->grab().toImage();
        // Centres the sheet: on a picture 1000 wide, one of 570 starts at (1000 - 570) / 2 = 215.
        // A sheet wider than the window gets a negative start and loses the same amount on both
        // sides.
        painter.drawImage(QPoint((image.width() - sheet.width()) / 2, top), sheet);
        // Moves the next dialog down, to 28, 76, 124 and so on, so that the top of the one below
        // stays in sight.
        top += 48;
    }
    return image;
}

// Compares every third pixel of every third row with the corner, which for 600 by 400 is at most
// 200 * 134 = 26800 points. One differing point settles it. The image must hold at least one
// pixel.
bool uniform(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return false;
    return true;
}

class ScreenRenderTest : public ::testing::TestWithParam<testing::ScreenLook> {
  protected:
    // Created with the fixture, so the colour scheme is in force before the test body builds its
    // first window, and it lasts until the test ends.
    testing::ScopedLook desktop_{GetParam().dark};
};

// One test goes through the whole table in one look. A failed expectation lets the remaining
// screens run, while a window that is not exposed ends the test for that look.
TEST_P(ScreenRenderTest, EveryMainScreenRendersWithItsTexts) {
    const testing::ScreenLook& look = GetParam();
    const std::string scheme = look.dark ? "dark" : "light";
    const std::string size =
        std::to_string(look.size.width()) + "x" + std::to_string(look.size.height());
    for (const Screen& screen : screens()) {
        SCOPED_TRACE(screen.name);
        // Library, host, model and window are declared in the order in which they depend on one
        // another. They are destroyed in reverse, so the window goes before its model and the
        // model before its host.
        testing::TemporaryLibrary library;
        fill(library, screen.library);
        testing::FakeHost host;
        WorkspaceModel model(host, library.launch());
        model.init();
        // Clears a message that starting the model may have left, so that no alert covers the
        // screen. For the unavailable library the message is kept, since failing to open is what
        // that screen is about.
        if (screen.library != Library::unavailable) model.setErrorMessage(std::nullopt);
        WorkspaceWindow window(model);
        window.resize(look.size);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        screen.arrange(model);
        // Gives events that the step has queued, such as the opening of a sheet, time to run
        // before anything is drawn.
        QTest::qWait(30);
        const QImage picture = composed(window);
        testing::saveScreenImage(picture, screen.name + "-" + scheme + "-" + size,
                                 windowAndDialogs(window));

        // The arranging step must not change the window's size, and the look's size has to be one
        // the window accepts: a larger minimum size would show up here.
        EXPECT_EQ(picture.size(), look.size);
        EXPECT_FALSE(uniform(picture));
        const std::set<std::string> texts = labelTexts(window);
        for (const std::string& text : screen.texts) {
            EXPECT_TRUE(contains(texts, text))
                << "\"" << text << "\" among " << ::testing::PrintToString(texts);
        }
        // Withdraws what the step opened while the window still exists, and then runs the events
        // that close it. The helpers search all open windows, so a sheet left behind could be
        // mistaken for one of the next screen's.
        model.setErrorMessage(std::nullopt);
        model.setPresentedEditor(std::nullopt);
        model.transfers().setRestoreURL(std::nullopt);
        QApplication::processEvents();
    }
}

// Makes one test for each look, so a failure names the look and the trace adds the screen.
INSTANTIATE_TEST_SUITE_P(Looks, ScreenRenderTest, ::testing::ValuesIn(testing::screenLooks()),
                         testing::screenLookTestName);

// The registrar panel at the University Services sheet's narrowest and widest, inside a plain
// frame with the sheet's padding: a looked-up schedule after its import, and a lookup the
// registrar refused.
TEST(RegistrarScreenTest, RegistrarPanelAtTheSheetsWidths) {
    // `listing` leaves the server with the reply it starts with, `noMatch` replaces that reply,
    // and `held` keeps the lookup from ending.
    enum class Reply { listing, noMatch, held };
    struct Panel {
        std::string name;
        Reply reply;
        std::string text;
    };
    const std::vector<Panel> panels = {
        {"registrar-looking-up", Reply::held, "Finding sections\u2026"},
        {"registrar-result", Reply::listing,
         "Imported CS 161 \u00B7 Fall 2026 schedule to class materials."},
        {"registrar-failure", Reply::noMatch,
         "No sections match this department, course number and term."},
    };
    // Two schemes, two widths and three panels make twelve pictures, named like
    // "registrar-result-dark-570".
    for (bool dark : {false, true}) {
        const testing::ScopedLook desktop(dark);
        for (int width : {570, 720}) {
            for (const Panel& panel : panels) {
                const std::string name =
                    panel.name + (dark ? "-dark-" : "-light-") + std::to_string(width);
                SCOPED_TRACE(name);
                testing::RegistrarServer registrar;
                // The server is told how to answer before the lookup starts. The refusal is an
                // ordinary 200 reply: the heading is there but no course follows, and the panel
                // has to read that as no match.
                if (panel.reply == Reply::held) registrar.hold();
                if (panel.reply == Reply::noMatch)
                    registrar.replyWith(200, "text/plain",
                                        testing::kRegistrarHeading + "No courses matched.\n");
                testing::TemporaryLibrary library;
                fill(library, Library::populated);
                testing::FakeHost host;
                WorkspaceModel model(host, library.launch());
                // The environment points the model at the local server. The server is declared
                // before the model, so it outlives it.
                model.setUniversityEnvironment(registrar.environment());
                model.init();

                QWidget frame;
                // A plain widget does not fill its own background by default, so the frame is
                // given the palette of the scheme in force and told to paint it. The palette is
                // read after `ScopedLook` has set the scheme.
                frame.setPalette(WorkspacePalette::qtPalette(currentAppearance()));
                frame.setAutoFillBackground(true);
                auto* column = new QVBoxLayout(&frame);
                // The margins take 44 from the width, so the panel itself is 526 wide in the 570
                // frame and 676 in the 720 one.
                column->setContentsMargins(22, 22, 22, 22);
                // The layout hands the panel to the frame, which deletes it. The frame is declared
                // after the model and so is gone before the model is.
                auto* view = new RegistrarImportView(model, kAlgorithms);
                column->addWidget(view);
                // Takes up any spare height, so that the panel keeps to the top of the frame.
                column->addStretch(1);
                frame.setFixedWidth(width);
                frame.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

                view->state().findSections();
                // A held lookup would not finish, so its picture is taken while it is still
                // running. The other two are waited for, and their result has to be in before the
                // frame is measured.
                if (panel.reply != Reply::held) {
                    ASSERT_TRUE(pumpUntil([&] { return !view->state().lookingUp(); },
                                          std::chrono::seconds(30)));
                }
                // Importing needs the sections that the lookup found, so it follows the wait.
                if (panel.reply == Reply::listing) view->state().importSchedule();
                // The layouts take in what the panel now shows before the frame is fitted to
                // them: fitted to a stale measure, its last line would arrive in a frame too short.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                frame.setFixedHeight(frame.sizeHint().height());
                QTest::qWait(30);
                const QImage picture = frame.grab().toImage();
                testing::saveScreenImage(picture, name, {&frame});

                // The height follows from what the panel shows, so the width alone is compared.
                EXPECT_EQ(picture.width(), width);
                EXPECT_FALSE(uniform(picture));
                EXPECT_TRUE(contains(labelTexts(frame), panel.text))
                    << ::testing::PrintToString(labelTexts(frame));
            }
        }
    }
}

}  // namespace screen_render_test
}  // namespace velto
