#pragma once

#include <QMap>
#include <QString>

namespace velto {

// An accessible face that tells assistive technology more than its role and name, as object
// attributes: a heading its "level", which screen readers read and jump by. Qt 6.4's AT-SPI
// bridge answers every question for an object's attributes with none, so a face that has some
// derives from this too, and answerAccessibleAttributes() makes them heard.
class AccessibleAttributes {
  public:
    virtual ~AccessibleAttributes() = default;
    virtual QMap<QString, QString> attributes() const = 0;
};

// From the moment assistive technology connects (or at once, when it already has), answers the
// AT-SPI question for an object's attributes for the faces above, and for an item of one of Qt's
// item views its place ("posinset", "setsize", as ListPlace.h), in front of Qt's bridge, which
// answers every other question as before. Safe to call more than once.
void answerAccessibleAttributes();

}  // namespace velto
