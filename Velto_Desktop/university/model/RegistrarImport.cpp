#include "Velto_Desktop/university/model/RegistrarImport.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "Velto_Desktop/model/DisplayText.h"
#include "Velto_Desktop/model/UniversityEnvironment.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/model/ContextState.h"
#include "core/model/Lookups.h"
#include "platform/Error.h"
#include "services/library/MaterialService.h"
#include "services/library/UniversityDocumentImport.h"
#include "services/university/ProviderHosts.h"
#include "services/university/UniversityText.h"

namespace velto {

namespace {

// A year is at most four digits: a longer run (a course or room number, an identifier) is
// never read as one, so it can neither overflow nor wrap into the accepted years.
constexpr qsizetype kMaximumYearDigits = 4;

bool isASCIIDigits(const QString& piece) {
    return std::all_of(piece.begin(), piece.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// The pieces of a term's name between the characters that are not letters or digits.
std::vector<QString> namePieces(const QString& name) {
    std::vector<QString> pieces;
    QString piece;
    for (char32_t codePoint : name.toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)) {
            piece += QString::fromUcs4(&codePoint, 1);
        } else if (!piece.isEmpty()) {
            pieces.push_back(std::exchange(piece, {}));
        }
    }
    if (!piece.isEmpty()) pieces.push_back(piece);
    return pieces;
}

// The first year from 1900 to 2100 written in the term's name ("2025-26 Winter" → 2025).
std::optional<std::int64_t> yearInTermName(const QString& name) {
    for (const QString& piece : namePieces(name)) {
        if (piece.size() > kMaximumYearDigits || !isASCIIDigits(piece)) continue;
        const std::int64_t year = piece.toLongLong();
        if (year >= RegistrarImport::kFirstYear && year <= RegistrarImport::kLastYear) return year;
    }
    return std::nullopt;
}

// The term whose label the name contains, trying longer labels first so that "Fall Semester
// (Law) 2025" is the law term and not plain fall. Case is ignored as the user's locale folds it.
std::optional<ZanticTerm> termInTermName(const QString& name) {
    std::array<ZanticTerm, kAllZanticTerms.size()> byLength = kAllZanticTerms;
    std::stable_sort(byLength.begin(), byLength.end(), [](ZanticTerm a, ZanticTerm b) {
        return QString::fromUtf8(label(a)).size() > QString::fromUtf8(label(b)).size();
    });
    const QLocale locale;
    const QString folded = locale.toLower(name);
    for (ZanticTerm term : byLength)
        if (folded.contains(locale.toLower(QString::fromUtf8(label(term))))) return term;
    return std::nullopt;
}

// The fetch of one lookup: the transfer runs on a worker, the rest on the main thread.
MainTask<UniversityDocument> loadSchedule(ZanticRegistrarQuery query, UniversityHTTP http) {
    auto fetch = [query, http](std::stop_token stop) { return query.load(http, std::move(stop)); };
    co_return co_await onWorker(fetch);
}

}  // namespace

RegistrarImport::RegistrarImport(WorkspaceModel& model, Uuid classID, QObject* parent)
    : QObject(parent),
      model_(model),
      classID_(std::move(classID)),
      year_(QDate::currentDate().year()) {}

RegistrarImport::~RegistrarImport() {
    if (lookup_) lookup_->cancel();
}

// ---------------------------------------------------------------------------------------------
// The fields

void RegistrarImport::fieldsEdited(const std::optional<ZanticRegistrarQuery>& before) {
    if (query() != before) reset();
    emit changed();
}

void RegistrarImport::setYear(std::int64_t year) {
    if (year == year_) return;
    const auto before = query();
    year_ = year;
    fieldsEdited(before);
}

void RegistrarImport::setTerm(ZanticTerm term) {
    if (term == term_) return;
    const auto before = query();
    term_ = term;
    fieldsEdited(before);
}

void RegistrarImport::setDepartment(std::string department) {
    if (department == department_) return;
    const auto before = query();
    department_ = std::move(department);
    fieldsEdited(before);
}

void RegistrarImport::setCourse(std::string course) {
    if (course == course_) return;
    const auto before = query();
    course_ = std::move(course);
    fieldsEdited(before);
}

std::optional<ZanticRegistrarQuery> RegistrarImport::query() const {
    try {
        return ZanticRegistrarQuery(department_, course_, year_, term_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// What the panel shows

const UniversityDocument* RegistrarImport::shownResult() const {
    if (!result_ || !resultQuery_ || query() != resultQuery_) return nullptr;
    return &*result_;
}

std::optional<ZanticRegistrarQuery> RegistrarImport::shownQuery() const {
    if (!shownResult()) return std::nullopt;
    return resultQuery_;
}

std::string RegistrarImport::shownScheduleText() const {
    const UniversityDocument* shown = shownResult();
    if (!shown) return {};
    // The registrar's text is decoded already; anything malformed is replaced, not refused.
    return qt(shown->data).toStdString();
}

std::optional<std::string> RegistrarImport::quorvaneURL() const {
    const std::optional<ZanticRegistrarQuery> current = query();
    if (!current) return std::nullopt;
    return current->url(false).absoluteString;
}

std::string RegistrarImport::catalogueURL() {
    return "https://" + std::string(ProviderHosts::kZanticCatalogue) + "/allcourses/";
}

// ---------------------------------------------------------------------------------------------
// Prefill

void RegistrarImport::prefill() {
    if (!department_.empty() || !course_.empty()) return;
    const ContextState& state = model_.state();
    const ClassEnrollment* enrollment = findClass(state, classID_);
    if (!enrollment) return;

    const auto before = query();
    // "T&Q ARTS 46": the last word is the course number, the words before it the department.
    const std::vector<std::string> words = splitAtWhitespace(enrollment->courseCode.str());
    if (words.size() >= 2) {
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            department_ += (i == 0 ? "" : " ") + words[i];
        course_ = words.back();
    }

    if (const AcademicTerm* term = findClassTerm(state, *enrollment)) {
        const QString name = QString::fromStdString(term->name.str());
        if (std::optional<std::int64_t> year = yearInTermName(name)) year_ = *year;
        if (std::optional<ZanticTerm> named = termInTermName(name)) term_ = *named;
    }
    fieldsEdited(before);
}

// ---------------------------------------------------------------------------------------------
// Looking up

void RegistrarImport::findSections() {
    const std::optional<ZanticRegistrarQuery> lookedUp = query();
    if (!lookedUp) return;
    reset();
    const Uuid id = Uuid::random();
    requestID_ = id;
    lookup_ = TaskHandle();
    emit changed();
    UniversityHTTP transport = model_.universityEnvironment()->transport();
    // The task may end before startTask() returns (a failure before its first wait).
    TaskHandle started = startTask(this, loadSchedule(*lookedUp, std::move(transport)),
                                   [this, id, lookedUp](TaskOutcome<UniversityDocument> outcome) {
                                       finishLookup(id, std::move(outcome), *lookedUp);
                                   });
    if (requestID_ == id && lookup_) lookup_ = started;
}

void RegistrarImport::finishLookup(const Uuid& id, TaskOutcome<UniversityDocument> outcome,
                                   const ZanticRegistrarQuery& lookedUp) {
    // An abandoned lookup (reset, or a newer one) shows nothing, also when it failed.
    if (requestID_ != id) return;
    try {
        result_ = outcome.get();
        resultQuery_ = lookedUp;
    } catch (const CancellationError&) {
        return;
    } catch (const std::exception& failure) {
        feedback_ = userSentence(failure);
    }
    lookup_.reset();
    emit changed();
}

void RegistrarImport::reset() {
    requestID_.reset();
    if (lookup_) lookup_->cancel();
    lookup_.reset();
    result_.reset();
    resultQuery_.reset();
    feedback_.reset();
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Importing

void RegistrarImport::importSchedule() {
    if (!result_ || !resultQuery_) return;
    // Copies: the model's refresh after the import may reach back into this panel.
    const UniversityDocument document = *result_;
    const ZanticRegistrarQuery lookedUp = *resultQuery_;
    save(document, lookedUp);
}

void RegistrarImport::save(const UniversityDocument& document,
                           const ZanticRegistrarQuery& lookedUp) {
    if (query() != lookedUp) return;
    ContextRepository* repository = model_.repository();
    if (!repository) return;
    try {
        MaterialService service(*repository);
        const SourceMaterial material = importUniversityDocument(
            service, document, classID_, kProvider, lookedUp.remoteID(), lookedUp.title());
        model_.refresh();
        feedback_ = "Imported " + material.title.str() + " to class materials.";
    } catch (const std::exception& failure) {
        feedback_ = userSentence(failure);
    }
    emit changed();
}

}  // namespace velto
