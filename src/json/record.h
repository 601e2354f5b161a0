#pragma once
// Records declared once as a table of fields; reader and writer come from the table.
//
//   inline const auto& json_spec(json::Tag<Seller>) {
//       static const auto spec = json::record<Seller>("struct Seller", "struct Seller with 4 elements",
//           json::required("id", &Seller::id), json::optional("tax_number", &Seller::tax_number), ...);
//       return spec;
//   }
//
// Objects are read member by member in key byte order, then missing fields are settled in
// declaration order; arrays are read by position. Writing is compact, in declaration order.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace kestrova::json {

template <class T>
struct Tag {};

// A type with a field table, found by argument-dependent lookup of json_spec(Tag<T>).
template <class T>
concept Record = requires { json_spec(Tag<T>{}); };

enum class Missing { required, optional, own_default, whole_default };

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    Missing missing;
    T fallback{};  // value for Missing::own_default
};

template <class R, class T>
Field<R, T> required(std::string_view key, T R::*m) {
    return {key, m, Missing::required, {}};
}
// An optional field: absent in the object form means none.
template <class R, class T>
Field<R, std::optional<T>> optional(std::string_view key, std::optional<T> R::*m) {
    return {key, m, Missing::optional, {}};
}
// A field with its own default when absent.
template <class R, class T, class V>
Field<R, T> defaulted(std::string_view key, T R::*m, V&& value) {
    return {key, m, Missing::own_default, T(std::forward<V>(value))};
}
// A field of a record with a whole-record default.
template <class R, class T>
Field<R, T> member(std::string_view key, T R::*m) {
    return {key, m, Missing::whole_default, {}};
}

template <class R, class... F>
struct RecordSpec {
    std::string_view type_name;
    std::string_view array_text;  // empty for records with a whole-record default
    R (*whole_default)();         // null unless the record has a whole-record default
    std::tuple<F...> fields;
};

template <class R, class... F>
RecordSpec<R, F...> record(std::string_view type_name, std::string_view array_text, F... fields) {
    return {type_name, array_text, nullptr, std::tuple<F...>(std::move(fields)...)};
}
template <class R, class... F>
RecordSpec<R, F...> record_with_default(std::string_view type_name, R (*whole_default)(), F... fields) {
    return {type_name, {}, whole_default, std::tuple<F...>(std::move(fields)...)};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <Record R>
Result<R> read_record(const Json& value);
template <Record R>
void write_record(std::string& out, const R& rec);

// Reads a value of any supported kind.
template <class T>
Result<T> read_value(const Json& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return read_text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_bool(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return read_i64(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return read_f64(v);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
        auto r = read_unsigned(v, 0xFF, "u8");
        if (!r) return fail(r.error());
        return static_cast<T>(*r);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
        auto r = read_unsigned(v, 0xFFFF, "u16");
        if (!r) return fail(r.error());
        return static_cast<T>(*r);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
        auto r = read_unsigned(v, 0xFFFFFFFFu, "u32");
        if (!r) return fail(r.error());
        return static_cast<T>(*r);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
        return read_unsigned(v, UINT64_MAX, "usize");
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (is_optional<T>::value) {
        if (v.is_null()) return T{};
        auto r = read_value<typename T::value_type>(v);
        if (!r) return fail(r.error());
        return T(std::move(*r));
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
        T out;
        out.reserve(v.size());
        for (const auto& el : v) {
            auto r = read_value<typename T::value_type>(el);
            if (!r) return fail(r.error());
            out.push_back(std::move(*r));
        }
        return out;
    } else if constexpr (is_std_array<T>::value) {
        constexpr std::size_t n = std::tuple_size_v<T>;
        if (!v.is_array()) return fail(invalid_type(v, "an array of length " + std::to_string(n)));
        if (v.size() != n)
            return fail("invalid length " + std::to_string(v.size()) + ", expected an array of length " +
                        std::to_string(n));
        T out{};
        for (std::size_t i = 0; i < n; ++i) {
            auto r = read_value<typename T::value_type>(v[i]);
            if (!r) return fail(r.error());
            out[i] = std::move(*r);
        }
        return out;
    } else {
        static_assert(Record<T>, "no JSON reader for this type");
        return read_record<T>(v);
    }
}

// Writes a value of any supported kind.
template <class T>
void write_value(std::string& out, const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_string(out, v);
    } else if constexpr (std::is_same_v<T, bool>) {
        write_bool(out, v);
    } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        write_f64(out, static_cast<double>(v));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        write_i64(out, static_cast<std::int64_t>(v));
    } else if constexpr (std::is_integral_v<T>) {
        write_u64(out, static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, Json>) {
        json::write_value(out, v);
    } else if constexpr (is_optional<T>::value) {
        if (v) {
            write_value(out, *v);
        } else {
            out += "null";
        }
    } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& el : v) {
            if (!first) out += ',';
            first = false;
            write_value(out, el);
        }
        out += ']';
    } else {
        static_assert(Record<T>, "no JSON writer for this type");
        write_record(out, v);
    }
}

namespace detail {

template <class Tuple, class Fn, std::size_t... I>
bool for_each_until(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
    // Calls fn(field, index) in order until one returns false.
    return (fn(std::get<I>(t), I) && ...);
}
template <class Tuple, class Fn>
bool for_each_until(const Tuple& t, Fn&& fn) {
    return for_each_until(t, std::forward<Fn>(fn), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

template <Record R>
Result<R> read_record(const Json& value) {
    const auto& spec = json_spec(Tag<R>{});
    constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(spec.fields)>>;
    R rec = spec.whole_default ? spec.whole_default() : R{};
    std::string error;

    if (value.is_object()) {
        std::array<bool, field_count> seen{};
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
                if (f.key != key) return true;
                using T = std::remove_cvref_t<decltype(rec.*(f.member))>;
                auto r = read_value<T>(it.value());
                if (!r) {
                    error = std::move(r.error());
                } else {
                    rec.*(f.member) = std::move(*r);
                    seen[i] = true;
                }
                return false;
            });
            if (!error.empty()) return fail(std::move(error));
        }
        detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
            if (seen[i]) return true;
            switch (f.missing) {
                case Missing::required: error = "missing field `" + std::string(f.key) + "`"; return false;
                case Missing::optional: rec.*(f.member) = {}; return true;
                case Missing::own_default: rec.*(f.member) = f.fallback; return true;
                case Missing::whole_default: return true;  // already holds the default
            }
            return true;
        });
        if (!error.empty()) return fail(std::move(error));
        return rec;
    }

    if (value.is_array()) {
        const std::size_t given = value.size();
        detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
            if (i < given) {
                using T = std::remove_cvref_t<decltype(rec.*(f.member))>;
                auto r = read_value<T>(value[i]);
                if (!r) {
                    error = std::move(r.error());
                    return false;
                }
                rec.*(f.member) = std::move(*r);
                return true;
            }
            switch (f.missing) {
                case Missing::required:
                case Missing::optional:
                    error = "invalid length " + std::to_string(i) + ", expected " + std::string(spec.array_text);
                    return false;
                case Missing::own_default: rec.*(f.member) = f.fallback; return true;
                case Missing::whole_default: return true;
            }
            return true;
        });
        if (!error.empty()) return fail(std::move(error));
        if (given > field_count)
            return fail("invalid length " + std::to_string(given) + ", expected fewer elements in array");
        return rec;
    }

    return fail(invalid_type(value, spec.type_name));
}

template <Record R>
void write_record(std::string& out, const R& rec) {
    const auto& spec = json_spec(Tag<R>{});
    out += '{';
    detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
        if (i) out += ',';
        write_string(out, f.key);
        out += ':';
        write_value(out, rec.*(f.member));
        return true;
    });
    out += '}';
}

template <class T>
std::string to_json(const T& v) {
    std::string out;
    write_value(out, v);
    return out;
}

// Reads a record from JSON text (records that arrive as text, not as command arguments).
template <class T>
Result<T> from_json_text(std::string_view text) {
    auto v = parse(text);
    if (!v) return fail(v.error());
    return read_value<T>(*v);
}

}  // namespace kestrova::json
