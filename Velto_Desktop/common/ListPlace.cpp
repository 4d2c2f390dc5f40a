/*
 * Turns a place into attributes, or into an empty map while either number is zero.
 */
#include "Velto_Desktop/common/ListPlace.h"

namespace velto {

QMap<QString, QString> ListPlace::placeAttributes() const {
    if (position_ == 0 || count_ == 0) return {};
    return {{QStringLiteral("posinset"), QString::number(position_)},
            {QStringLiteral("setsize"), QString::number(count_)}};
}

}  // namespace velto
