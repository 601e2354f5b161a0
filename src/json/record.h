#pragma once
// Records declared once as a table of fields; reader and writer come from the table.
//
//   inline const auto& json_spec(json::Tag<Seller>) {
//       static const auto spec = json::record<Seller>("struct Seller",
//           json::required("id", &Seller::id), json::optional("tax_number", &Seller::tax_number),
//           ...);
//       return spec;
//   }
//
// Objects are read member by member, then missing fields are settled in declaration order;
// arrays are read by position. Writing is compact, in declaration order. The same reading
// serves a parsed value (members in key byte order), JSON text read as it comes (members in
// the order of the text, so a repeated field is refused) and a list of members put aside.
// A table must name every member of its record (checked when it is compiled), and the
// array-form text "struct X with N elements" is derived from it.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/members.h"
#include "json/reader.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace kestrova::json {

template <class T>
struct Tag {};

// A type with a field table, found by argument-dependent lookup of json_spec(Tag<T>).
template <class T>
concept Record = requires {
    json_spec(Tag<T>{});
};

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
    std::string array_text;  // "struct X with N elements"
    R (*whole_default)();    // null unless the record has a whole-record default
    std::tuple<F...> fields;
};

// "struct X with 3 elements", "struct variant X::Add with 1 element".
inline std::string array_form_text(std::string_view type_name, std::size_t fields) {
    return std::string(type_name) + " with " + std::to_string(fields) +
           (fields == 1 ? " element" : " elements");
}

template <class R, class... F>
RecordSpec<R, F...> record(std::string_view type_name, F... fields) {
    static_cast<void>(&detail::bind_every_member<R, sizeof...(F)>);
    return {type_name, array_form_text(type_name, sizeof...(F)), nullptr,
            std::tuple<F...>(std::move(fields)...)};
}
template <class R, class... F>
RecordSpec<R, F...> record_with_default(std::string_view type_name, R (*whole_default)(),
                                        F... fields) {
    static_cast<void>(&detail::bind_every_member<R, sizeof...(F)>);
    return {type_name, array_form_text(type_name, sizeof...(F)), whole_default,
            std::tuple<F...>(std::move(fields)...)};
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
void write_record(std::string& out, const R& rec);

// ---- Where a value is read from ----

// A parsed value.
struct ValueSource {
    const Json* value;
};
// The value at which a text reader stands; reading consumes it.
struct TextSource {
    TextReader* reader;
};
// Object members in the order they arrived, a key possibly more than once.
struct MemberList {
    std::span<const std::pair<std::string, Json>> members;
};

enum class Shape { object, array, other };

inline Shape shape_of(ValueSource s) {
    return s.value->is_object() ? Shape::object : s.value->is_array() ? Shape::array : Shape::other;
}
inline Shape shape_of(TextSource s) {
    const int c = s.reader->peek();
    return c == '{' ? Shape::object : c == '[' ? Shape::array : Shape::other;
}
inline Shape shape_of(MemberList) {
    return Shape::object;
}

// The description of the value for "invalid type" ("map", "integer `5`", ...).
inline Result<std::string> describe_at(ValueSource s) {
    return describe(*s.value);
}
inline Result<std::string> describe_at(TextSource s) {
    const Shape shape = shape_of(s);
    if (shape == Shape::object) return std::string("map");
    if (shape == Shape::array) return std::string("sequence");
    auto v = s.reader->value();
    if (!v) return fail(v.error());
    return describe(*v);
}
inline Result<std::string> describe_at(MemberList) {
    return std::string("map");
}

inline Result<void> skip_at(ValueSource) {
    return ok();
}
inline Result<void> skip_at(TextSource s) {
    return s.reader->skip();
}

// Calls fn(key, value source) for every member; fn reads or skips the value.
template <class Fn>
Result<void> each_member(ValueSource s, Fn&& fn) {
    for (auto it = s.value->begin(); it != s.value->end(); ++it) {
        if (auto r = fn(std::string_view(it.key()), ValueSource{&it.value()}); !r) return r;
    }
    return ok();
}
template <class Fn>
Result<void> each_member(TextSource s, Fn&& fn) {
    if (auto r = s.reader->begin_object(); !r) return r;
    std::string key;
    for (;;) {
        auto more = s.reader->next_member(key);
        if (!more) return fail(std::move(more.error()));
        if (!*more) return ok();
        if (auto r = fn(std::string_view(key), s); !r) return r;
    }
}
template <class Fn>
Result<void> each_member(MemberList s, Fn&& fn) {
    for (const auto& [key, value] : s.members) {
        if (auto r = fn(std::string_view(key), ValueSource{&value}); !r) return r;
    }
    return ok();
}

// Calls fn(index, value source) for every element; answers how many there were.
template <class Fn>
Result<std::size_t> each_element(ValueSource s, Fn&& fn) {
    std::size_t i = 0;
    for (const auto& el : *s.value) {
        if (auto r = fn(i++, ValueSource{&el}); !r) return fail(std::move(r.error()));
    }
    return i;
}
template <class Fn>
Result<std::size_t> each_element(TextSource s, Fn&& fn) {
    if (auto r = s.reader->begin_array(); !r) return fail(std::move(r.error()));
    std::size_t i = 0;
    for (;;) {
        auto more = s.reader->next_element();
        if (!more) return fail(std::move(more.error()));
        if (!*more) return i;
        if (auto r = fn(i++, s); !r) return fail(std::move(r.error()));
    }
}
template <class Fn>
Result<std::size_t> each_element(MemberList, Fn&&) {
    return std::size_t{0};  // never an array
}

template <Record R, class Src>
Result<R> read_record(Src src);

// Reads a value of any supported kind from a source.
template <class T, class Src>
Result<T> read_from(Src src) {
    if constexpr (std::is_same_v<Src, TextSource> && !Record<T> && !is_optional<T>::value &&
                  !is_vector<T>::value) {
        // Scalars come out of the text as a parsed value and are read like any other.
        auto v = src.reader->value();
        if (!v) return fail(std::move(v.error()));
        return read_from<T>(ValueSource{&*v});
    } else if constexpr (is_optional<T>::value) {
        if constexpr (std::is_same_v<Src, TextSource>) {
            if (src.reader->peek() == 'n') {
                auto v = src.reader->value();
                if (!v) return fail(std::move(v.error()));
                return read_from<T>(ValueSource{&*v});
            }
        } else {
            if (src.value->is_null()) return T{};
        }
        auto r = read_from<typename T::value_type>(src);
        if (!r) return fail(std::move(r.error()));
        return T(std::move(*r));
    } else if constexpr (is_vector<T>::value) {
        if (shape_of(src) != Shape::array) {
            auto d = describe_at(src);
            if (!d) return fail(std::move(d.error()));
            return fail(invalid_type_of(*d, "a sequence"));
        }
        T out;
        auto n = each_element(src, [&](std::size_t, auto el) -> Result<void> {
            auto r = read_from<typename T::value_type>(el);
            if (!r) return fail(std::move(r.error()));
            out.push_back(std::move(*r));
            return ok();
        });
        if (!n) return fail(std::move(n.error()));
        return out;
    } else if constexpr (Record<T>) {
        return read_record<T>(src);
    } else {
        const Json& v = *src.value;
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
        } else if constexpr (is_std_array<T>::value) {
            constexpr std::size_t n = std::tuple_size_v<T>;
            if (!v.is_array())
                return fail(invalid_type(v, "an array of length " + std::to_string(n)));
            if (v.size() != n)
                return fail("invalid length " + std::to_string(v.size()) +
                            ", expected an array of length " + std::to_string(n));
            T out{};
            for (std::size_t i = 0; i < n; ++i) {
                auto r = read_from<typename T::value_type>(ValueSource{&v[i]});
                if (!r) return fail(r.error());
                out[i] = std::move(*r);
            }
            return out;
        } else {
            static_assert(Record<T>, "no JSON reader for this type");
        }
    }
}

// Reads a value of any supported kind from a parsed value.
template <class T>
Result<T> read_value(const Json& v) {
    return read_from<T>(ValueSource{&v});
}

namespace detail {

template <class Tuple, class Fn, std::size_t... I>
bool for_each_until(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
    // Calls fn(field, index) in order until one returns false.
    return (fn(std::get<I>(t), I) && ...);
}
template <class Tuple, class Fn>
bool for_each_until(const Tuple& t, Fn&& fn) {
    return for_each_until(t, std::forward<Fn>(fn),
                          std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

template <Record R, class Src>
Result<R> read_record(Src src) {
    const auto& spec = json_spec(Tag<R>{});
    constexpr std::size_t field_count =
        std::tuple_size_v<std::remove_cvref_t<decltype(spec.fields)>>;
    R rec = spec.whole_default ? spec.whole_default() : R{};

    // Reads one field, given by its table entry, from the source into the record.
    auto read_field = [&](const auto& f, auto sub) -> Result<void> {
        using T = std::remove_cvref_t<decltype(rec.*(f.member))>;
        auto r = read_from<T>(sub);
        if (!r) return fail(std::move(r.error()));
        rec.*(f.member) = std::move(*r);
        return ok();
    };
    std::string error;

    switch (shape_of(src)) {
        case Shape::object: {
            std::array<bool, field_count> seen{};
            auto members = each_member(src, [&](std::string_view key, auto sub) -> Result<void> {
                Result<void> out = ok();
                bool known = false;
                detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
                    if (f.key != key) return true;
                    known = true;
                    if (seen[i]) {
                        // Only text can repeat a key: a parsed object keeps one of each.
                        out = fail("duplicate field `" + std::string(key) + "`");
                    } else {
                        out = read_field(f, sub);
                        seen[i] = true;
                    }
                    return false;
                });
                if (!known) return skip_at(sub);  // unknown keys pass unexamined
                return out;
            });
            if (!members) return fail(std::move(members.error()));
            detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
                if (seen[i]) return true;
                switch (f.missing) {
                    case Missing::required:
                        error = "missing field `" + std::string(f.key) + "`";
                        return false;
                    case Missing::optional:
                        rec.*(f.member) = {};
                        return true;
                    case Missing::own_default:
                        rec.*(f.member) = f.fallback;
                        return true;
                    case Missing::whole_default:
                        return true;  // already holds the default
                }
                return true;
            });
            if (!error.empty()) return fail(std::move(error));
            return rec;
        }
        case Shape::array: {
            auto given = each_element(src, [&](std::size_t i, auto sub) -> Result<void> {
                if (i >= field_count) return skip_at(sub);  // counted for the length error
                Result<void> out = ok();
                detail::for_each_until(spec.fields, [&](const auto& f, std::size_t k) {
                    if (k != i) return true;
                    out = read_field(f, sub);
                    return false;
                });
                return out;
            });
            if (!given) return fail(std::move(given.error()));
            detail::for_each_until(spec.fields, [&](const auto& f, std::size_t i) {
                if (i < *given) return true;
                switch (f.missing) {
                    case Missing::required:
                    case Missing::optional:
                        error =
                            "invalid length " + std::to_string(i) + ", expected " + spec.array_text;
                        return false;
                    case Missing::own_default:
                        rec.*(f.member) = f.fallback;
                        return true;
                    case Missing::whole_default:
                        return true;
                }
                return true;
            });
            if (!error.empty()) return fail(std::move(error));
            if (*given > field_count)
                return fail("invalid length " + std::to_string(*given) +
                            ", expected fewer elements in array");
            return rec;
        }
        case Shape::other:
            break;
    }
    auto d = describe_at(src);
    if (!d) return fail(std::move(d.error()));
    return fail(invalid_type_of(*d, spec.type_name));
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

// Reads a value straight from JSON text: members in the order of the text (a repeated field
// is refused), the first failure reported with " at line L column C"; only white space may
// follow the value.
template <class T>
Result<T> from_json_text(std::string_view text) {
    TextReader reader(text);
    auto r = read_from<T>(TextSource{&reader});
    if (!r) return fail(reader.at_position(r.error()));
    if (auto end = reader.finish(); !end) return fail(reader.at_position(end.error()));
    return r;
}

// Reads a record from object members put aside in arrival order (a repeated field is refused).
template <Record R>
Result<R> read_members(std::span<const std::pair<std::string, Json>> members) {
    return read_record<R>(MemberList{members});
}

}  // namespace kestrova::json
