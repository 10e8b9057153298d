#pragma once

#include <QComboBox>

// An editable combo box that tells a choice from its list apart from typing:
// Click() is emitted when the user picks an entry from the popup (mouse or Enter
// in the list) or steps through the entries with the arrow keys, never for text
// typed or for Enter in the text. Typed text is left as typed: no insertion into
// the list, no completion.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(const QString& objectName, QWidget* parent = nullptr);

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

private:
    bool m_choosing = false;
};
