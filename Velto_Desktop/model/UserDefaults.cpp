/*
 * Keeps text preferences in a per-user QSettings store, converting keys and values between
 * std::string and QString.
 */
#include "Velto_Desktop/model/UserDefaults.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace velto {

SettingsUserDefaults::SettingsUserDefaults()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("Velto"),
                                            QStringLiteral("Velto Desktop"))) {}

// Defaulted here, where QSettings is a complete type, as unique_ptr needs to delete it.
SettingsUserDefaults::~SettingsUserDefaults() = default;

std::optional<std::string> SettingsUserDefaults::string(const std::string& key) const {
    QVariant value = settings_->value(QString::fromStdString(key));
    // An invalid variant means the key is absent, which differs from a stored empty text.
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

void SettingsUserDefaults::setString(const std::string& key, const std::string& value) {
    settings_->setValue(QString::fromStdString(key), QString::fromStdString(value));
    // Writes the change out now rather than at a later automatic sync.
    settings_->sync();
}

}  // namespace velto
