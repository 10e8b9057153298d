// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "records/RecordEditor.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;

// Users who may log in: login name, password and the four rights, one for each
// top menu of the main window.
class frmYHGL : public RecordEditor {
    Q_OBJECT
public:
    explicit frmYHGL(Session& session, QWidget* parent = nullptr);

    QGroupBox* Frame1;
    QLineEdit* Text1;  // 用户名称
    QLineEdit* Text2;  // 密码 (masked)
    QGroupBox* Frame2; // 权限设置
    QCheckBox* Check1; // 酒店管理
    QCheckBox* Check2; // 订单管理
    QCheckBox* Check3; // 业务管理
    QCheckBox* Check4; // 用户管理

    // What the password box holds for a user whose password is stored: a stand-in
    // of fixed length, never the password nor its hash.
    static QString passwordMask();
    // The box still holds the stand-in: saving leaves the stored password alone.
    bool passwordUnchanged() const { return m_maskShown; }

protected:
    void resetEditor() override;
    bool checkEntries() override;
    void fillOwnColumns(Recordset* rs) override;
    void writeOwnColumns(Recordset* rs) override;

private:
    void Form_Load();
    void Text2_Edited(const QString& text);
    void rememberCaret();
    void flushPasswordTraces();

    bool m_maskShown = false;
    bool m_hashWritten = false;
    // The password box's selection (or cursor, with no length) before an edit.
    int m_editStart = 0;
    int m_editLength = 0;
};
