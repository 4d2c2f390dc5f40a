#pragma once

// The behaviour every list of records in the app owes a keyboard and screen-reader user, tested
// once for all of them: EveryListTest.cpp holds the tests, and each view adds its list as a case
// (INSTANTIATE_TEST_SUITE_P(<View>, EveryList, ...)) beside its own tests.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Velto_Desktop/common/AccessibleAttributes.h"
#include "Velto_Desktop/common/RowList.h"
#include "Velto_Desktop/model/WorkspaceModel.h"
#include "core/ContextRepository.h"
#include "tests/support/DesktopTesting.h"
#include "tests/support/ModelFixtures.h"

namespace velto::testing {

// One view's list on a real library, shown in an active window, with more records than fit
// on the screen.
class ListUnderTest {
  public:
    virtual ~ListUnderTest() = default;

    virtual RowList& list() = 0;
    // Another writer changes something the list does not show (a proposal into another class,
    // another class renamed), and the view has followed.
    virtual void changeElsewhere() = 0;
    // Another writer removes the record shown at `index`, and the view has followed.
    virtual void removeRecord(std::size_t index) = 0;

    // The record of the row at `index`, for a list keyed by record ids.
    Uuid recordAt(std::size_t index) {
        return Uuid::parse(list().keys().at(index).toStdString()).value();
    }
};

// What most cases share: a library of their own, the model started on it, and another writer's
// changes that the model and the page follow.
template <class Library = TemporaryLibrary>
class ListOnLibrary : public ListUnderTest {
  protected:
    void startModel() { model_ = library_.startModel(host_); }
    // Another writer proposes a note into `classID`, which the list does not show.
    void proposeInto(const Uuid& classID) {
        write([&](ContextState& state) {
            state.proposals.push_back(fixtures::proposal(fixtures::uuid(900), classID));
        });
    }
    // Another writer changes the library; the model and the page have followed on return.
    void write(const ContextRepository::Change& change) {
        library_.update(change);
        follow();
    }
    void follow() {
        refreshAndWait(*model_);
        QApplication::processEvents();
    }
    // Shows `page` in an active window (of `size`, when given), its events run.
    static void showActive(QWidget& page, std::optional<QSize> size = std::nullopt) {
        if (size) page.resize(*size);
        page.show();
        page.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
        QApplication::processEvents();
    }

    Library library_;
    FakeHost host_;
    std::unique_ptr<WorkspaceModel> model_;
};

struct ListCase {
    std::string name;
    std::function<std::unique_ptr<ListUnderTest>()> open;
};

inline void PrintTo(const ListCase& listCase, std::ostream* out) {
    *out << listCase.name;
}

inline std::string listCaseName(const ::testing::TestParamInfo<ListCase>& info) {
    return info.param.name;
}

class EveryList : public ::testing::TestWithParam<ListCase> {};

// The scroll area the list scrolls in.
inline QScrollArea* scrollAreaAround(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
    return nullptr;
}

// What assistive technology hears of the item of the row at `index` of `list`, built for the
// purpose: its place ("posinset") and the number it is one of ("setsize"); null for a row that
// is no item (a heading among the rows).
inline std::optional<std::pair<QString, QString>> heardPlace(RowList& list, std::size_t index) {
    QWidget* item = list.reveal(index);
    while (item && item->parentWidget() != &list) item = item->parentWidget();
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!face || face->role() != QAccessible::ListItem) return std::nullopt;
    const auto* attributed = dynamic_cast<const AccessibleAttributes*>(face);
    const QMap<QString, QString> attributes =
        attributed ? attributed->attributes() : QMap<QString, QString>();
    return std::pair(attributes.value(QStringLiteral("posinset")),
                     attributes.value(QStringLiteral("setsize")));
}

// Every item of `list` is heard with its place among the items, counted from 1 in the order
// shown, and their number ("3 of 70"), and the list's description gives that number ("70
// classes"), however few of its rows are built.
inline void expectPlacesAndCount(RowList& list) {
    std::vector<std::pair<QString, QString>> places;
    for (std::size_t index = 0; index < list.count(); ++index)
        if (std::optional<std::pair<QString, QString>> place = heardPlace(list, index))
            places.push_back(*place);
    ASSERT_FALSE(places.empty()) << "no row is heard as a list item";
    const QString items = QString::number(places.size());
    for (std::size_t each = 0; each < places.size(); ++each) {
        EXPECT_EQ(places[each].first.toStdString(), std::to_string(each + 1)) << "item " << each;
        EXPECT_EQ(places[each].second.toStdString(), items.toStdString()) << "item " << each;
    }
    const QString description =
        QAccessible::queryAccessibleInterface(&list)->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith(items + QLatin1Char(' ')) &&
                description.size() > items.size() + 1)
        << "described as \"" << description.toStdString() << "\"";
}

}  // namespace velto::testing
