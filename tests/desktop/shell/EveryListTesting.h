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

}  // namespace velto::testing
