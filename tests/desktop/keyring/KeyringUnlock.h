#pragma once

// Unlocks the login keyring of scripts/with-test-keyring again after a test locked it, as the
// student does by typing their password: gnome-keyring's own master-password unlock, with the
// test password sent over a plain Secret Service session (the private daemon has no prompter).

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QString>
#include <string>

#include "tests/desktop/keyring/UniversityKeyringTesting.h"

namespace velto::testing {

// A Secret Service secret: (session, parameters, value, content type).
struct KeyringSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const KeyringSecret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, KeyringSecret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

}  // namespace velto::testing

Q_DECLARE_METATYPE(velto::testing::KeyringSecret)

namespace velto::testing {

// Unlocks the login collection with the test keyring's password; the error text when it could
// not, empty on success.
inline std::string unlockLoginKeyring() {
    qDBusRegisterMetaType<KeyringSecret>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface service("org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service", bus);
    QDBusMessage opened = service.call("OpenSession", QStringLiteral("plain"),
                                       QVariant::fromValue(QDBusVariant(QVariant(QString()))));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return "OpenSession: " + opened.errorMessage().toStdString();
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    QDBusInterface internal("org.freedesktop.secrets", "/org/freedesktop/secrets",
                            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", bus);
    const KeyringSecret password{
        session, {}, QByteArray("velto-test-password"), QStringLiteral("text/plain")};
    QDBusMessage unlocked = internal.call(
        "UnlockWithMasterPassword",
        QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/collection/login")),
        QVariant::fromValue(password));
    if (unlocked.type() != QDBusMessage::ReplyMessage)
        return "UnlockWithMasterPassword: " + unlocked.errorMessage().toStdString();
    return {};
}

// The login keyring (the default collection of the test keyring) locked for the life of the
// object. Unlocked again at its end, also when a failed assertion ended the test early, so
// every later test in the same process finds the keyring unlocked as the test keyring starts.
class LockedLoginKeyring {
  public:
    LockedLoginKeyring() {
        CommandResult locked = runCommand(
            "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
            "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
            "array:objpath:/org/freedesktop/secrets/collection/login");
        EXPECT_EQ(locked.status, 0) << locked.output;
    }
    LockedLoginKeyring(const LockedLoginKeyring&) = delete;
    LockedLoginKeyring& operator=(const LockedLoginKeyring&) = delete;
    ~LockedLoginKeyring() {
        if (locked_) {
            EXPECT_EQ(unlockLoginKeyring(), "") << "the keyring stays locked";
        }
    }

    // Unlocks it now, as the student does; the error text when it could not, empty on success.
    std::string unlock() {
        locked_ = false;
        return unlockLoginKeyring();
    }

  private:
    bool locked_ = true;
};

}  // namespace velto::testing
