#pragma once

#include <QWidget>

#include "Velto_Desktop/common/DisclosureButton.h"

namespace velto {

// A titled section whose content the student shows or hides with the header: a chevron that
// points right while collapsed and down while expanded, then the title. It starts collapsed.
// The title is plain text ("&" is shown, not read as a mnemonic). The content is indented
// under the title and hidden while collapsed, so a sheet can follow expandedChanged to grow.
class DisclosureGroup : public QWidget {
    Q_OBJECT

  public:
    DisclosureGroup(const QString& title, QWidget* content, QWidget* parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);

    QString title() const;
    void setTitle(const QString& title);

    DisclosureButton* header() const { return header_; }
    QWidget* content() const { return content_; }

  signals:
    void expandedChanged(bool expanded);

  private:
    void showExpansion();

    DisclosureButton* header_;
    QWidget* content_;
    QString title_;
    bool expanded_ = false;
};

}  // namespace velto
