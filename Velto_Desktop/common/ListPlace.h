#pragma once

#include <QMap>
#include <QString>
#include <cstddef>

namespace velto {

// An item's place in the list that shows it, which screen readers read as "3 of 70": the list
// sets it on each item it shows, and the item's accessible face tells it as the attributes
// "posinset" and "setsize" (see AccessibleAttributes.h).
class ListPlace {
  public:
    virtual ~ListPlace() = default;

    void setPlace(std::size_t position, std::size_t count) {
        position_ = position;
        count_ = count;
    }
    std::size_t position() const { return position_; }  // from 1; 0 while it has no place
    std::size_t count() const { return count_; }
    // What assistive technology reads of the place; nothing while there is none.
    QMap<QString, QString> placeAttributes() const;

  private:
    std::size_t position_ = 0;
    std::size_t count_ = 0;
};

}  // namespace velto
