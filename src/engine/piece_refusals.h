#pragma once

#include "format/format_error.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <optional>

namespace virellock::engine {

// Why a reader refused a piece: noted on the worker that transformed it, asked for on the
// calling thread when the job reports the failure. Only failing pieces are noted.
class PieceRefusals
{
public:
    void note(quint64 index, format::FormatError error)
    {
        const std::lock_guard lock(m_mutex);
        m_errors.insert_or_assign(index, error);
    }

    [[nodiscard]] std::optional<format::FormatError> of(quint64 index) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_errors.find(index);
        return found == m_errors.end() ? std::nullopt : std::optional(found->second);
    }

private:
    mutable std::mutex m_mutex;
    std::map<quint64, format::FormatError> m_errors;
};

} // namespace virellock::engine
