#pragma once

// Objects that cost more to make than to keep, used by one thread at a time: the pieces'
// buffers, zstd contexts. Each user takes one and gives it back, so there are never more than
// were in use at once, and a new one is made only when no idle one is left.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace virellock::engine {

// Rules says how its objects are made, kept and let go:
//   T make() const;             a new object, ready for use
//   bool keep(T& object) const; readies a returned object for its next use; false drops it
//   void drop(T& object) const; lets go of an object that is not kept, and of every idle
//                               one when the pool goes
// take() and giveBack() may be called from any thread.
template <typename T, typename Rules> class ReusePool
{
public:
    explicit ReusePool(Rules rules = {}) : m_rules(std::move(rules)) {}
    ~ReusePool()
    {
        for (T& object : m_idle)
            m_rules.drop(object);
    }
    ReusePool(const ReusePool&) = delete;
    ReusePool& operator=(const ReusePool&) = delete;

    [[nodiscard]] T take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                T object = std::move(m_idle.back());
                m_idle.pop_back();
                return object;
            }
        }
        return m_rules.make();
    }

    // Takes object back, and leaves it empty.
    void giveBack(T& object)
    {
        if (m_rules.keep(object)) {
            const std::lock_guard lock(m_mutex);
            m_idle.push_back(std::move(object));
        } else {
            m_rules.drop(object);
        }
        object = T();
    }

    // An object taken for the length of a scope.
    class Lease
    {
    public:
        explicit Lease(ReusePool& pool) : m_pool(pool), m_object(pool.take()) {}
        ~Lease() { m_pool.giveBack(m_object); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        T& operator*() { return m_object; }
        T& operator->() { return m_object; }

    private:
        ReusePool& m_pool;
        T m_object;
    };
    [[nodiscard]] Lease lease() { return Lease(*this); }

    const Rules& rules() const { return m_rules; }

private:
    const Rules m_rules;
    std::mutex m_mutex;
    std::vector<T> m_idle;
};

// The rules for objects made with their default constructor and kept as they are, such as
// zstd contexts: one per worker at most.
template <typename T> struct OnePerWorker
{
    std::unique_ptr<T> make() const { return std::make_unique<T>(); }
    bool keep(std::unique_ptr<T>&) const { return true; }
    void drop(std::unique_ptr<T>&) const {}
};
template <typename T> using PerWorker = ReusePool<std::unique_ptr<T>, OnePerWorker<T>>;

} // namespace virellock::engine
