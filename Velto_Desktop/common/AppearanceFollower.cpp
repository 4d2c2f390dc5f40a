#include "Velto_Desktop/common/AppearanceFollower.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace velto {

namespace {

// The one listener on the application: every following view connects to its signal, so a
// switch costs one check per event however many views follow it.
class AppearanceRelay : public QObject {
    Q_OBJECT

  public:
    explicit AppearanceRelay(QCoreApplication& application) : QObject(&application) {
        application.installEventFilter(this);
    }

    static AppearanceRelay& instance() {
        QCoreApplication* application = QCoreApplication::instance();
        auto* relay =
            application->findChild<AppearanceRelay*>(QString(), Qt::FindDirectChildrenOnly);
        return relay ? *relay : *new AppearanceRelay(*application);
    }

  signals:
    void switched();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::ApplicationPaletteChange)
            emit switched();
        return false;
    }
};

}  // namespace

void followAppearance(QWidget& widget, std::function<void()> apply) {
    // The widget is the connection's context: the connection ends when the widget goes.
    QObject::connect(&AppearanceRelay::instance(), &AppearanceRelay::switched, &widget,
                     std::move(apply));
}

}  // namespace velto

#include "AppearanceFollower.moc"
