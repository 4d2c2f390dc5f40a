#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "Velto_Desktop/model/MainThreadTask.h"
#include "platform/Uuid.h"
#include "services/university/UniversityResults.h"
#include "services/university/ZanticRegistrarQuery.h"

namespace velto {

class WorkspaceModel;

// The registrar panel of one class: the student names a course (department, number, year,
// term), looks its sections up in the registrar's text schedule and imports the schedule into
// the class's materials. Everything here is panel state and ends with the panel.
//
// At most one lookup is current, named by lookupID(); editing the lookup, leaving the panel or
// starting another lookup abandons the running one, whose reply is then dropped unseen. A
// result is shown only while the fields still form the lookup that produced it.
class RegistrarImport : public QObject {
    Q_OBJECT

  public:
    static constexpr std::int64_t kFirstYear = 1900;
    static constexpr std::int64_t kLastYear = 2100;
    static constexpr std::string_view kProvider = "zantic-registrar";

    RegistrarImport(WorkspaceModel& model, Uuid classID, QObject* parent = nullptr);
    ~RegistrarImport() override;

    const Uuid& classID() const { return classID_; }

    // The lookup's fields. A change that alters the lookup (not merely the case or the blanks
    // of the department) abandons a running lookup and hides the result and the feedback.
    std::int64_t year() const { return year_; }
    void setYear(std::int64_t year);
    ZanticTerm term() const { return term_; }
    void setTerm(ZanticTerm term);
    const std::string& department() const { return department_; }
    void setDepartment(std::string department);
    const std::string& course() const { return course_; }
    void setCourse(std::string course);

    // The fields as a valid lookup; none when they do not form one.
    std::optional<ZanticRegistrarQuery> query() const;

    bool lookingUp() const { return lookup_.has_value(); }
    bool canFindSections() const { return query().has_value() && !lookingUp(); }
    const std::optional<Uuid>& lookupID() const { return requestID_; }

    // The schedule and its lookup, only while that lookup is still the fields' lookup.
    const UniversityDocument* shownResult() const;
    std::optional<ZanticRegistrarQuery> shownQuery() const;
    // The shown schedule's text, invalid UTF-8 replaced; empty without a shown result.
    std::string shownScheduleText() const;
    // The last failure's sentence or the import's success sentence.
    const std::optional<std::string>& feedback() const { return feedback_; }

    // "Open Quorvane": the registrar's web page of the lookup; none without a valid lookup.
    std::optional<std::string> quorvaneURL() const;
    // "Zantic Course Catalogue": the university's list of all courses.
    static std::string catalogueURL();

    // Fills the fields from the class's course code and its term's name, only while both
    // department and course are empty (the panel calls it each time it comes on screen).
    void prefill();
    // "Find Sections": starts a new lookup of the current fields from a reset.
    void findSections();
    // "Import Schedule": imports the shown schedule into the class and refreshes the model.
    void importSchedule();
    // Abandons the running lookup and forgets the result and the feedback; the fields stay.
    void reset();

  signals:
    // Something shown changed.
    void changed();

  private:
    // After an edit of the fields: a lookup that changed starts the panel afresh.
    void fieldsEdited(const std::optional<ZanticRegistrarQuery>& before);
    void finishLookup(const Uuid& id, TaskOutcome<UniversityDocument> outcome,
                      const ZanticRegistrarQuery& lookedUp);
    void save(const UniversityDocument& document, const ZanticRegistrarQuery& lookedUp);

    WorkspaceModel& model_;
    const Uuid classID_;
    std::int64_t year_;
    ZanticTerm term_ = ZanticTerm::fall;
    std::string department_;
    std::string course_;
    std::optional<UniversityDocument> result_;
    std::optional<ZanticRegistrarQuery> resultQuery_;
    // Present while a lookup runs; empty only for the moment before its task is started.
    std::optional<TaskHandle> lookup_;
    std::optional<Uuid> requestID_;
    std::optional<std::string> feedback_;
};

}  // namespace velto
