/*
 * bind_every_member<R, N> holds one structured binding for each count from 1 to 40 in an if
 * constexpr chain, and N chooses which of them is compiled. Branches that are not taken are
 * discarded inside the template and never instantiated, so only the binding with N names is
 * checked against R. The names bind by reference and are never read, so a call copies nothing and
 * does nothing at run time; the whole check happens when the template is instantiated. A count of
 * zero and a count above 40 are handled by static assertions instead of a binding.
 */
#pragma once
// A compile-time check that a field table names as many members as its record has: binding
// all of a record's members at once compiles only with exactly one name per member, so a
// record that gains a member without a field (or a table with one too many) does not build.
#include <cstddef>
#include <type_traits>

namespace kestrova::json::detail {

// R is taken as a non-const reference only so that auto& can bind to it. R needs no copy or move
// constructor, because nothing is copied.
template <class R, std::size_t N>
void bind_every_member([[maybe_unused]] R& r) {
    // Structured bindings count the non-static data members of a plain struct. The assertion
    // rejects classes with user-declared constructors, virtual functions or private members,
    // because none of these is an aggregate.
    static_assert(std::is_aggregate_v<R>, "a record is a plain struct");
    // A binding of zero names is not valid C++, so an empty table is checked with is_empty_v
    // instead. A struct with one int and an empty table stops on the assertion below.
    if constexpr (N == 0) {
        static_assert(std::is_empty_v<R>,
                      "the field table of this record is empty but the record has members");
    } else if constexpr (N == 1) {
        // Compiles only when R has exactly one non-static data member. [[maybe_unused]] keeps the
        // unread name from drawing a warning.
        [[maybe_unused]] auto& [m0] = r;
    } else if constexpr (N == 2) {
        // For struct { int a; double b; } with N = 2, this binds m0 to a and m1 to b. With N = 1
        // or N = 3, the chosen line names too few or too many members and the build stops there.
        [[maybe_unused]] auto& [m0, m1] = r;
    } else if constexpr (N == 3) {
        [[maybe_unused]] auto& [m0, m1, m2] = r;
    } else if constexpr (N == 4) {
        [[maybe_unused]] auto& [m0, m1, m2, m3] = r;
    } else if constexpr (N == 5) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4] = r;
    } else if constexpr (N == 6) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5] = r;
    } else if constexpr (N == 7) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6] = r;
    } else if constexpr (N == 8) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7] = r;
    } else if constexpr (N == 9) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8] = r;
    } else if constexpr (N == 10) {
        // Static data members are not decomposed, so they add nothing to the count that N must
        // match.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = r;
    } else if constexpr (N == 11) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = r;
    } else if constexpr (N == 12) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = r;
    } else if constexpr (N == 13) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = r;
    } else if constexpr (N == 14) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = r;
    } else if constexpr (N == 15) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] =
            r;
    } else if constexpr (N == 16) {
        // From here on, each branch is the same binding with one more name than the one before: m0
        // to m15 here, sixteen names for N = 16.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15] = r;
    } else if constexpr (N == 17) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16] = r;
    } else if constexpr (N == 18) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17] = r;
    } else if constexpr (N == 19) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18] = r;
    } else if constexpr (N == 20) {
        // The non-static members must all be declared in R itself or all in one and the same base
        // class. A record that splits them between a base and itself fails whichever branch N
        // picks.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19] = r;
    } else if constexpr (N == 21) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20] = r;
    } else if constexpr (N == 22) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21] = r;
    } else if constexpr (N == 23) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22] = r;
    } else if constexpr (N == 24) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23] = r;
    } else if constexpr (N == 25) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24] = r;
    } else if constexpr (N == 26) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25] = r;
    } else if constexpr (N == 27) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26] = r;
    } else if constexpr (N == 28) {
        // Bit-field members can be bound and count like any other member.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27] =
            r;
    } else if constexpr (N == 29) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28] = r;
    } else if constexpr (N == 30) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29] = r;
    } else if constexpr (N == 31) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30] = r;
    } else if constexpr (N == 32) {
        // A record with an anonymous union member cannot be decomposed at all, so no branch
        // compiles for it.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31] = r;
    } else if constexpr (N == 33) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32] = r;
    } else if constexpr (N == 34) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33] = r;
    } else if constexpr (N == 35) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34] = r;
    } else if constexpr (N == 36) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34, m35] = r;
    } else if constexpr (N == 37) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34, m35, m36] = r;
    } else if constexpr (N == 38) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34, m35, m36, m37] = r;
    } else if constexpr (N == 39) {
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38] = r;
    } else if constexpr (N == 40) {
        // The longest binding, forty names from m0 to m39; larger records reach the final branch.
        [[maybe_unused]] auto& [m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14,
                                m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27,
                                m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39] = r;
    } else {
        // This branch is reached only for N above 40, where the condition is false. Because the
        // condition depends on N, it fires only in those instantiations and not for every use of
        // the template.
        static_assert(N <= 40, "a record of more than 40 fields needs a longer member check");
    }
}

}  // namespace kestrova::json::detail
