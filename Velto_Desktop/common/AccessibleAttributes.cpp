#include "Velto_Desktop/common/AccessibleAttributes.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <optional>

#include "Velto_Desktop/common/ListPlace.h"

namespace velto {

namespace {

// Where Qt's bridge answers for the app's objects, each at this path and its number, on the
// connection to the accessibility bus that it names so.
const QString kObjectsPath = QStringLiteral("/org/a11y/atspi/accessible");
const QString kAccessibilityBus = QStringLiteral("a11y");

// The place of an item of one of Qt's item views (the Lectures list, a combo box's list) among
// its view's items, as every list of our own tells it; nothing for any other face.
QMap<QString, QString> itemViewPlaceOf(QAccessibleInterface& face) {
    QAccessibleInterface* view = face.parent();
    if (face.role() != QAccessible::ListItem || !view || view->role() != QAccessible::List ||
        !qobject_cast<const QAbstractItemView*>(view->object()))
        return {};
    ListPlace place;
    place.setPlace(std::size_t(view->indexOfChild(&face) + 1), std::size_t(view->childCount()));
    return place.placeAttributes();
}

// The attributes of the face an AT-SPI path stands for, when it has some to tell; none when it
// is not one of the app's faces or has none, which Qt's bridge then answers.
std::optional<QMap<QString, QString>> attributesAt(const QString& path) {
    bool isNumber = false;
    const QAccessible::Id id = path.section(QLatin1Char('/'), -1).toUInt(&isNumber);
    QAccessibleInterface* face = isNumber ? QAccessible::accessibleInterface(id) : nullptr;
    if (!face || !face->isValid()) return std::nullopt;
    if (const auto* attributed = dynamic_cast<const AccessibleAttributes*>(face))
        return attributed->attributes();
    QMap<QString, QString> place = itemViewPlaceOf(*face);
    if (place.isEmpty()) return std::nullopt;
    return place;
}

// Stands in front of Qt's bridge on the accessibility bus: answers the question for an object's
// attributes where the object has some, and passes every other message to the bridge.
class AttributesAnswer : public QDBusVirtualObject {
  public:
    explicit AttributesAnswer(QDBusVirtualObject* bridge)
        : QDBusVirtualObject(bridge), bridge_(bridge) {}

    QString introspect(const QString& path) const override {
        return bridge_ ? bridge_->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() == QLatin1String("org.a11y.atspi.Accessible") &&
            message.member() == QLatin1String("GetAttributes")) {
            if (const std::optional<QMap<QString, QString>> attributes =
                    attributesAt(message.path())) {
                QDBusArgument map;
                map.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
                for (auto each = attributes->cbegin(); each != attributes->cend(); ++each) {
                    map.beginMapEntry();
                    map << each.key() << each.value();
                    map.endMapEntry();
                }
                map.endMap();
                return connection.send(message.createReply(QVariant::fromValue(map)));
            }
        }
        return bridge_ && bridge_->handleMessage(message, connection);
    }

  private:
    QPointer<QDBusVirtualObject> bridge_;
};

// Once Qt's bridge has registered its objects, puts the answer in front of it: the bridge's
// registration is replaced by the answer's, which passes on to the bridge, so the path is
// unanswered only for the instant between the two.
void standInFrontOfBridge() {
    QDBusConnection bus(kAccessibilityBus);
    if (!bus.isConnected()) return;
    QObject* registered = bus.objectRegisteredAt(kObjectsPath);
    if (dynamic_cast<AttributesAnswer*>(registered)) return;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(registered);
    if (!bridge) return;
    auto* answer = new AttributesAnswer(bridge);
    bus.unregisterObject(kObjectsPath);
    if (!bus.registerVirtualObject(kObjectsPath, answer, QDBusConnection::SubPath)) {
        bus.registerVirtualObject(kObjectsPath, bridge, QDBusConnection::SubPath);
        delete answer;
    }
}

// Qt's bridge registers its objects right after it tells that accessibility became active;
// the answer follows on the next turn of the event loop.
class BridgeWatch : public QAccessible::ActivationObserver {
  public:
    void accessibilityActiveChanged(bool active) override {
        if (active)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &standInFrontOfBridge,
                                      Qt::QueuedConnection);
    }
};

}  // namespace

void answerAccessibleAttributes() {
    static BridgeWatch* watch = nullptr;
    if (watch || !QCoreApplication::instance()) return;
    watch = new BridgeWatch;
    QAccessible::installActivationObserver(watch);
    if (QAccessible::isActive()) watch->accessibilityActiveChanged(true);
}

}  // namespace velto
