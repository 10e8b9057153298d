// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/GridExport.h"

#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "shell/DataGrid.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QSaveFile>

#include <sys/stat.h>

namespace GridExport {

QList<Column> shownColumns(const DataGrid* grid) {
    QList<Column> out;
    const RecordsetModel* model = grid->model();
    const QHeaderView* header = grid->view()->horizontalHeader();
    // Walking by visual position keeps the order on screen. If the user dragged logical column 2
    // to the front, visual 0 gives logical 2, and sourceColumn() then maps that to the record-set
    // column.
    for (int visual = 0; visual < model->columnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || header->isSectionHidden(logical))
            continue;
        const int source = model->sourceColumn(logical);
        if (source < 0)
            continue;
        out.append({source, model->headerData(logical, Qt::Horizontal).toString()});
    }
    return out;
}

// Searching bytes is sound because UTF-8 never uses these four ASCII values inside a longer
// character. Inner quotes must be doubled before the outer ones are added: a"b,c becomes "a""b,c".
QByteArray csvField(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bool quote = false;
    for (char c : std::as_const(bytes))
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (!quote)
        return bytes;
    bytes.replace('"', "\"\"");
    bytes.prepend('"');
    bytes.append('"');
    return bytes;
}

namespace {
bool startsLikeFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// A value that is a number: stored as one, or (a change not yet saved) a text
// that reads as one.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    case QMetaType::QString: {
        bool ok = false;
        QLocale::c().toDouble(value.toString(), &ok);
        return ok;
    }
    default:
        return false;
    }
}
} // namespace

QString cellText(const QVariant& value, Schema::Kind kind) {
    const QString text = RecordsetModel::displayText(value);
    if (!startsLikeFormula(text))
        return text;
    const bool numberColumn =
        kind == Schema::Kind::Key || kind == Schema::Kind::Integer || kind == Schema::Kind::Price;
    if (numberColumn && isNumber(value))
        return text;
    return QLatin1Char('\'') + text;
}

namespace {
constexpr qsizetype FlushAt = 1 << 20;

bool flush(QIODevice* out, QByteArray& buffer, QString* error) {
    if (buffer.isEmpty())
        return true;
    // A short write counts as failure just as -1 does, so part of the buffer is never taken for
    // the whole.
    if (out->write(buffer) != buffer.size()) {
        if (error)
            *error = QStringLiteral("写入文件失败：%1").arg(out->errorString());
        return false;
    }
    buffer.clear();
    return true;
}
} // namespace

bool writeCsv(const Recordset& rs, const QList<Column>& columns, QIODevice* out,
              qint64* rowsWritten, QString* error, const Progress& progress) {
    if (rowsWritten)
        *rowsWritten = 0;
    QByteArray buffer;
    buffer.reserve(FlushAt + 64 * 1024);
    buffer.append("\xEF\xBB\xBF");
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i)
            buffer.append(',');
        buffer.append(csvField(columns[i].header));
    }
    buffer.append("\r\n");

    QList<Schema::Kind> kinds;
    for (const Column& c : columns)
        kinds << (c.source >= 0 && c.source < rs.FieldCount()
                      ? rs.table().columns[size_t(c.source)].kind
                      : Schema::Kind::Text);
    const int rows = rs.RecordCount();
    for (int row = 0; row < rows; ++row) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i)
                buffer.append(',');
            buffer.append(csvField(cellText(rs.valueAt(row, columns[i].source), kinds[i])));
        }
        buffer.append("\r\n");
        if (buffer.size() >= FlushAt && !flush(out, buffer, error))
            return false;
        if (rowsWritten)
            *rowsWritten = row + 1;
        if (progress && !progress(row + 1))
            return false;
    }
    return flush(out, buffer, error);
}

bool saveCsv(const Recordset& rs, const QList<Column>& columns, const QString& path,
             qint64* rowsWritten, QString* error, const Progress& progress) {
    QSaveFile file(path);
    // The rows are the agency's: a new file is readable by its owner only, whatever
    // the umask (the file being written is made under it); a file replaced keeps
    // the mode its owner gave it (QSaveFile copies it over).
    const bool replacing = QFileInfo::exists(path);
    const mode_t umaskBefore = ::umask(077);
    const bool opened = file.open(QIODevice::WriteOnly);
    ::umask(umaskBefore);
    if (opened && !replacing)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened) {
        if (error)
            *error = QStringLiteral("无法创建文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    if (!writeCsv(rs, columns, &file, rowsWritten, error, progress)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("无法保存文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace GridExport
