#pragma once

#include <algorithm>
#include <optional>
#include <vector>

namespace omrel {

// Bounded undo and redo stacks of whole snapshots. A group turns one continuous gesture into
// one step: recording is suspended while it is open, and closing it records the state from
// before the gesture once, when the gesture changed anything.
template <class T> class History {
public:
    explicit History(int limit) : m_limit(std::max(limit, 1)) {}

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    bool isGrouping() const { return m_groupStart.has_value(); }

    const std::vector<T>& undoStack() const { return m_undo; }
    const std::vector<T>& redoStack() const { return m_redo; }
    int limit() const { return m_limit; }

    // Records the state from before an edit.
    void record(const T& state)
    {
        if (isGrouping())
            return;
        if (m_undo.empty() || !(m_undo.back() == state)) {
            m_undo.push_back(state);
            if (m_undo.size() > static_cast<size_t>(m_limit))
                m_undo.erase(m_undo.begin(), m_undo.end() - m_limit);
        }
        m_redo.clear();
    }

    void beginGroup(const T& state)
    {
        if (!isGrouping())
            m_groupStart = state;
    }

    void endGroup(const T& current)
    {
        if (!isGrouping())
            return;
        const T start = std::move(*m_groupStart);
        m_groupStart.reset();
        if (!(start == current))
            record(start);
    }

    std::optional<T> undo(const T& current)
    {
        if (isGrouping())
            endGroup(current);
        if (m_undo.empty())
            return std::nullopt;
        T previous = std::move(m_undo.back());
        m_undo.pop_back();
        m_redo.push_back(current);
        return previous;
    }

    // Deliberately blind to an open group.
    std::optional<T> redo(const T& current)
    {
        if (m_redo.empty())
            return std::nullopt;
        T next = std::move(m_redo.back());
        m_redo.pop_back();
        m_undo.push_back(current);
        return next;
    }

    void clear()
    {
        m_undo.clear();
        m_redo.clear();
        m_groupStart.reset();
    }

private:
    std::vector<T> m_undo; // oldest first
    std::vector<T> m_redo;
    int m_limit;
    std::optional<T> m_groupStart;
};

} // namespace omrel
