// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

// An editable combo box that tells a choice from its list apart from typing:
// Click() is emitted when the user picks an entry from the popup (a click, or
// Enter in the list opened with Alt+Down or F4) or steps through the entries with
// the arrow keys, never for text typed or for Enter in the text. Typed text is
// left as typed: no insertion into the list, no completion. The mouse wheel over
// the closed box changes nothing: it scrolls what lies under the box instead.
// Assistive technology hears it by its accessible name (the label beside it) and
// its text as its value, as it hears a text box; Qt's own combo box under X11
// gives its text as its name too, so that two boxes showing one hotel would sound
// alike and an empty one would be named by nothing it shows.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(const QString& objectName, QWidget* parent = nullptr);

    void showPopup() override;

    // Position of the entry that the text shows, -1 when the text is none of them.
    int ListIndex() const;
    void setListIndex(int index);
    // Chooses an entry as the user would from the list (emits Click()).
    void choose(int index);
    void chooseText(const QString& text);

signals:
    void Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_choosing = false;
};
