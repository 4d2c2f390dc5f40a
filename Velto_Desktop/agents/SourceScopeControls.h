#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "Velto_Desktop/common/DatePicker.h"
#include "Velto_Desktop/common/RowKeyEdits.h"
#include "core/model/ContextState.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace velto {

class RowList;
class SourceScopeBinding;

// The block of controls that edits a source scope: all class context or chosen materials (a
// checkable list of the offered materials), and an optional inclusive source-time window. It
// reads and writes its host's values only through the binding, and reads the library
// document only for the texts of the material rows.
//
// The material rows are a list keyed by material id, given its rows when it is first shown and
// built as they come near its view, so a class with thousands of materials opens at once. A new
// offer (each change of the library) keeps the rows of the materials that stay, shown anew in
// place, and the keyboard where it is. When the host offers a different list of materials, the
// selection keeps only offered ones: a material whose class was deselected never stays chosen
// unseen.
class SourceScopeControls : public QWidget {
    Q_OBJECT

  public:
    SourceScopeControls(std::shared_ptr<const ContextState> state,
                        std::vector<SourceMaterial> materials,
                        std::unique_ptr<SourceScopeBinding> binding, QWidget* parent = nullptr);
    ~SourceScopeControls() override;

    // A new library document and the materials now offered, in the order to show them.
    void setOffer(std::shared_ptr<const ContextState> state, std::vector<SourceMaterial> materials);
    // Shows the bound values again, after the host changed them itself.
    void reload();

    const std::vector<SourceMaterial>& materials() const { return *materials_; }
    QAbstractButton* allContextSegment() const;
    QAbstractButton* materialsOnlySegment() const;
    QScrollArea* materialList() const { return materialList_; }
    // The rows of the offered materials, in the list that scrolls in materialList().
    RowList* rowList() const { return rows_; }
    QLabel* emptyListText() const { return emptyListText_; }
    // The rows built so far; the row of the material at `index` and its check box, which names
    // the material, when built (else null).
    int builtRowCount() const;
    QCheckBox* rowCheckBox(int index) const;
    QWidget* row(int index) const;
    QLabel* chooseMaterialWarning() const { return chooseWarning_; }
    QCheckBox* timeLimitToggle() const { return timeLimited_; }
    DatePicker* fromPicker() const { return from_; }
    DatePicker* untilPicker() const { return until_; }
    QLabel* reversedWindowWarning() const { return reversedWarning_; }
    QLabel* timeZoneCaption() const { return zoneCaption_; }

  signals:
    // The student changed a bound value (the host re-checks whether it can save).
    void edited();

  private:
    // The parts of the controls, built once in this order by the constructor.
    QWidget* createScopePicker();
    void createMaterialsSection();
    void createWindowSection();
    void connectControls();

    // Gives the list the offered materials (once it has shown).
    void showRows();
    void toggleMaterial(const Uuid& id, bool on);
    void showValues();
    void showChecks();
    void recolor();

    std::shared_ptr<const ContextState> state_;
    // Shared with the list's keys, which compare an offer with the one shown before.
    std::shared_ptr<const std::vector<SourceMaterial>> materials_;
    RowKeyEdits<SourceMaterial> keys_;
    std::unique_ptr<SourceScopeBinding> binding_;

    QPushButton* allContext_;
    QPushButton* materialsOnly_;
    QWidget* materialsSection_;
    QScrollArea* materialList_;
    RowList* rows_;
    // Whether the list has been given its rows: not before materials are first chosen.
    bool rowsGiven_ = false;
    QLabel* emptyListText_;
    QLabel* chooseWarning_;
    QLabel* allContextCaption_;
    QCheckBox* timeLimited_;
    QWidget* windowSection_;
    DatePicker* from_;
    DatePicker* until_;
    QLabel* reversedWarning_;
    QLabel* zoneCaption_;
};

}  // namespace velto
