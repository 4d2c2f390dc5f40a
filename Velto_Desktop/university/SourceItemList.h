#pragma once

#include <QListView>
#include <optional>
#include <string>
#include <vector>

#include "services/university/UniversityResults.h"

namespace velto {

class SourceItemRows;

// A list of items of a university service with single selection: each row the item's title
// and, below it when there is one, its detail in a smaller muted line, both shown as plain
// text. Rows are UniversitySourceBrowser::kRowHeight high with kListPadding shared above the
// first and below the last, so a list given the browser's list height shows exactly its
// number of rows and scrolls beyond. Each row is one element for screen readers, named by
// the title and described by the detail.
//
// Rows are identified by the item's id. A page appended to the rows shown keeps the scroll
// position and the selection; `chosen` is emitted only when the student selects a row.
class SourceItemList : public QListView {
    Q_OBJECT

  public:
    explicit SourceItemList(QWidget* parent = nullptr);

    void setItems(const std::vector<UniversityItem>& items);
    void setSelectedID(const std::optional<std::string>& id);
    std::size_t itemCount() const;
    // The id of the row at `row`; empty when there is none.
    std::string idAt(int row) const;

  signals:
    void chosen(std::optional<std::string> id);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void placeRows();

    SourceItemRows* rows_;
    bool applyingSelection_ = false;
};

}  // namespace velto
