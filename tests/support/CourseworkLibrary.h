#pragma once

// A library for the coursework pages and sheets: the class CS 161 (section A) in the term
// Fall 2026, stated in New York time, and a class without a term; Canvas assignments imported
// the way University Services imports them, and plain materials to cite.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/model/ContextState.h"
#include "services/library/MaterialService.h"
#include "services/library/UniversityDocumentImport.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

inline const Uuid kCourseworkTermID = fixtures::uuid(31);
inline const Uuid kCourseworkClassID = fixtures::uuid(32);
inline const Uuid kTermlessClassID = fixtures::uuid(33);
inline const std::string kCanvasAssignmentURL =
    "https://canvas.zantic.edu/courses/161/assignments/7";
// 13 October 2026, 23:59 in New York.
inline const Instant kCanvasDue = Instant::fromUnixSeconds(1791950340);

class CourseworkLibrary : public TemporaryLibrary {
  public:
    CourseworkLibrary() {
        update([](ContextState& state) {
            AcademicTerm fall = fixtures::term(kCourseworkTermID, "Fall 2026");
            fall.timeZoneID = "America/New_York";
            state.terms.push_back(fall);
            ClassEnrollment algorithms =
                fixtures::enrollment(kCourseworkClassID, kCourseworkTermID, "CS 161");
            algorithms.title = "Algorithms";
            algorithms.section = "A";
            state.classes.push_back(algorithms);
            ClassEnrollment seminar =
                fixtures::enrollment(kTermlessClassID, std::nullopt, "HUM 20");
            seminar.title = "Seminar";
            state.classes.push_back(seminar);
        });
    }

    // A Canvas assignment of CS 161 as University Services imports it; importing the same
    // remote id again with another body adds the material's next revision.
    SourceMaterial importAssignment(std::string title = "Problem Set 1",
                                    std::optional<Instant> dueAt = kCanvasDue,
                                    std::string body = "Prove the master theorem.",
                                    std::string remoteID = "assignment-7") {
        MaterialService service(repository());
        UniversityDocument item{
            .filename = title + ".txt",
            .data = std::move(body),
            .sourceURL = WebAddress{kCanvasAssignmentURL},
            .remoteID = std::nullopt,
            .courseworkContext = ImportedCourseworkContext{Text(title), "assignment", dueAt},
        };
        return importUniversityDocument(service, item, kCourseworkClassID, "zantic-canvas",
                                        remoteID, title);
    }

    // `count` document materials of the class with their payloads, added in one update, in
    // library order.
    std::vector<Uuid> addMaterials(std::size_t count, const std::string& prefix = "Reading") {
        std::vector<fixtures::MaterialWithRevision> records;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string title = prefix + " " + std::to_string(i + 1);
            auto record =
                fixtures::material(kCourseworkClassID, Uuid::random(), Uuid::random(), title);
            record.material.kind = "document";
            MaterialService::PreparedRevision prepared =
                MaterialService(repository()).prepare(title, "txt", std::nullopt);
            record.revision.original = prepared.original;
            record.revision.text = prepared.text;
            records.push_back(record);
        }
        update([&](ContextState& state) {
            for (const auto& record : records) {
                state.materials.push_back(record.material);
                state.materialRevisions.push_back(record.revision);
            }
        });
        std::vector<Uuid> ids;
        for (const auto& record : records) ids.push_back(record.material.id);
        return ids;
    }

    // The material's next revision, made current; returns its sequence.
    std::uint64_t reviseMaterial(const Uuid& materialID) {
        repository().refresh();
        const ContextState& state = repository().state();
        auto material = std::find_if(state.materials.begin(), state.materials.end(),
                                     [&](const auto& each) { return each.id == materialID; });
        auto current =
            std::find_if(state.materialRevisions.begin(), state.materialRevisions.end(),
                         [&](const auto& each) { return each.id == *material->currentRevisionID; });
        MaterialRevision next = *current;
        next.id = Uuid::random();
        next.sequence = current->sequence + 1;
        MaterialService::PreparedRevision prepared =
            MaterialService(repository())
                .prepare("revision " + std::to_string(next.sequence), "txt", std::nullopt);
        next.original = prepared.original;
        next.text = prepared.text;
        update([&](ContextState& stored) {
            stored.materialRevisions.push_back(next);
            for (SourceMaterial& each : stored.materials)
                if (each.id == materialID) each.currentRevisionID = next.id;
        });
        return next.sequence;
    }

    std::vector<CourseworkItem> storedCoursework() {
        repository().refresh();
        return repository().state().coursework;
    }
};

}  // namespace velto::testing
