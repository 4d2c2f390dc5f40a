#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Velto_Desktop/model/RecordCommits.h"
#include "core/model/Classes.h"
#include "platform/Uuid.h"

namespace velto {

class WorkspaceModel;

// What the class sheet edits: every field as typed, the credits as text.
struct ClassDraft {
    std::optional<Uuid> termID;
    Text code;
    Text title;
    Text section;
    Text instructor;
    Text credits;
    Text sessionDetails;
    Text location;
    bool archived = false;
    // Whether "Optional details" is open; an existing class opens with it open.
    bool showsDetails = false;
};

// How the credits field shows a stored number: the shortest decimal that reads back as the
// same number, with ".0" after a whole number ("4.0"), very large and very small numbers in
// exponent form ("1e+16").
std::string creditsText(double credits);

// The number a credits text holds: the whole text, trimmed, read with a point as the decimal
// separator whatever the locale, an exponent allowed; finite and not negative (-0 included).
// None when the text is anything else, also when it is blank.
std::optional<double> parsedCredits(std::string_view typed);

// The class sheet's state and its one write: adds a class or corrects one in a transaction
// that refuses to overwrite a change another writer made while the sheet was open (the class's
// Drive folder aside, which the Drive-folder work fills in meanwhile), then shows the class.
// The transaction runs on the worker (WorkspaceModel::commitInBackground), so the window keeps
// answering while a large library is written.
class ClassEditing {
  public:
    ClassEditing(WorkspaceModel& model, std::optional<ClassEnrollment> existing);

    bool isNew() const { return !existing_; }
    // The class this sheet writes: the existing one's id, or one made for the new class.
    const Uuid& classID() const { return id_; }

    // Blank credits, or credits parsedCredits() accepts.
    bool validCredits() const;
    // A name that is not blank and valid credits.
    bool canSave() const;
    // The class as it would be stored now, except its Drive folder, which the write decides.
    ClassEnrollment record() const;

    // Writes the class as the draft holds it now; once the model shows the library the write
    // left, a good save starts the Drive-folder work of a new class and shows the class, and
    // `saved` gets true: the sheet may close (false when the draft was edited while the write
    // ran: those edits wait in the open sheet for the next save, which corrects this write). A
    // refusal or failure is in the model's errorMessage and `saved` gets false (at once when the
    // sheet cannot save). Asked again while its write runs, it starts nothing and `saved` is not
    // called: the first write's end decides. Nothing reaches this object once it is gone. A class
    // written is then the model's notice ("Added the class CS 101."), after the sheet closed.
    void save(std::function<void(bool saved)> saved = {});
    // A write started here has not ended yet.
    bool saving() const { return commits_.running(); }

    ClassDraft draft;

  private:
    void showSavedClass();

    WorkspaceModel& model_;
    std::optional<ClassEnrollment> existing_;
    // What the stored class must still equal, Drive folder aside: the class as the sheet
    // opened it, then as this sheet last committed it.
    std::optional<ClassEnrollment> snapshot_;
    // Made once, so every save of a new class's sheet writes the same class.
    Uuid id_;
    RecordCommits commits_;
};

}  // namespace velto
