#pragma once
// Reads a row's columns into fields one after another and keeps the first error:
//
//   RowReader r(row);
//   r(0, p.id)(1, p.name)(2, p.barcode);
//   if (!r) return fail(r.error());
#include <optional>
#include <string>
#include <utility>

#include "db/database.h"

namespace kestrova::db {

class RowReader {
public:
    explicit RowReader(const Row& row) : row_(row) {}

    // Reads column `col` strictly as the type of `out`; after a failure it reads nothing more.
    template <class T>
    RowReader& operator()(int col, T& out) {
        if (error_) return *this;
        auto v = row_.get<T>(col);
        if (v) {
            out = std::move(*v);
        } else {
            error_ = std::move(v.error());
        }
        return *this;
    }

    explicit operator bool() const { return !error_; }
    const std::string& error() const { return *error_; }

private:
    const Row& row_;
    std::optional<std::string> error_;
};

// Binds `params` and steps once: the first row through `read`, or none when there is none.
template <class F>
auto query_optional(Connection& c, std::string_view sql, std::initializer_list<Param> params,
                    F&& read)
    -> Result<std::optional<typename std::invoke_result_t<F&, const Row&>::value_type>> {
    using T = typename std::invoke_result_t<F&, const Row&>::value_type;
    auto st = prepare(c, sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind(Params(params.begin(), params.size())); !b) return fail(b.error());
    auto more = st->step();
    if (!more) return fail(more.error());
    if (!*more) return std::optional<T>{};
    auto v = read(st->row());
    if (!v) return fail(v.error());
    return std::optional<T>(std::move(*v));
}

}  // namespace kestrova::db
