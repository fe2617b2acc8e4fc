/*
 * Draws one progress line on standard error and redraws it in place. beginFile() resets the
 * per-file state and passes the name through printable(), so it must come before a file's updates.
 * update() feeds the estimate, then builds the line from the estimate's words, with the name cut
 * to the terminal's width and trailing spaces over anything longer drawn before. clear() blanks
 * the widest line drawn, so it is called before other output.
 */
#include "progress_line.h"

#include "password_supply.h"
#include "terminal.h"

#include <algorithm>

namespace virellock::cli {

namespace {

// The columns a text takes on a terminal: two for the wide East Asian characters.
int columnsOf(QStringView text)
{
    int columns = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The count goes by UTF-16 unit, so a character outside the Basic Multilingual Plane
        // counts as two columns, one for each surrogate.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        columns += wide ? 2 : 1;
    }
    return columns;
}

// The name cut in the middle to fit the columns.
QString elided(const QString& name, int columns)
{
    if (columnsOf(name) <= columns)
        return name;
    const QString dots = QStringLiteral("...");
    QString head, tail;
    qsizetype front = 0, back = name.size();
    bool fromFront = true;
    while (front < back) {
        const QChar next = fromFront ? name.at(front) : name.at(back - 1);
        // The 3 is the columns of the dots. Example: "abcdefghij" in 7 columns takes a, j, b and i
        // in turn, then stops at c and gives "ab...ij".
        if (columnsOf(head) + columnsOf(tail) + columnsOf(QStringView(&next, 1)) + 3 > columns)
            break;
        if (fromFront)
            head += name.at(front++);
        else
            tail.prepend(name.at(--back));
        fromFront = !fromFront;
    }
    return head + dots + tail;
}

} // namespace

ProgressLine::ProgressLine(bool on) : m_on(on)
{
    m_clock.start();
}

void ProgressLine::beginFile(const QString& name, int index, int count)
{
    m_file = {};
    m_file.fileName = printable(name);
    m_file.fileIndex = index;
    m_file.fileCount = count;
    m_sinceDrawn.invalidate();
}

void ProgressLine::update(qint64 done, qint64 total)
{
    if (!m_on)
        return;
    engine::ProgressState state = m_file;
    state.done = done;
    state.total = total;
    m_estimate.update(state, m_clock.elapsed());
    // beginFile() invalidates the timer, so the first update of a file always draws. An update
    // with done at or past total draws too, so the final figure shows.
    if (m_sinceDrawn.isValid() && m_sinceDrawn.elapsed() < 200 && done < total)
        return;
    m_sinceDrawn.start();
    // "正在处理第 2 个文件, 共 5 个: name  4%  12.0 / 256.0 MiB, 85.3 MiB/s, 剩余约 3 秒", the name
    // cut to fit the terminal's width: a line that wraps cannot be redrawn in place.
    const QString fileLine = m_estimate.fileLine();
    // As many characters as the name has are taken off the end, which leaves the words before the
    // name.
    const QString head = fileLine.left(fileLine.size() - m_file.fileName.size());
    const qint64 percent = total > 0 ? done * 100 / total : 100;
    const QString amount = QStringLiteral("  %1%  ").arg(percent) + m_estimate.amountLine();
    const int room = std::max(8, terminalColumns() - 1 - columnsOf(head) - columnsOf(amount));
    const QString text = head + elided(m_file.fileName, room) + amount;
    const int columns = columnsOf(text);
    writeErr(u'\r' + text + QString(std::max(0, m_drawnColumns - columns), u' '));
    // Only the widest width drawn is kept, so the spaces here and in clear() cover every column
    // written.
    m_drawnColumns = std::max(m_drawnColumns, columns);
}

void ProgressLine::clear()
{
    if (m_drawnColumns == 0)
        return;
    writeErr(u'\r' + QString(m_drawnColumns, u' ') + u'\r');
    m_drawnColumns = 0;
}

} // namespace virellock::cli
