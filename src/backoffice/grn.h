#pragma once
// Goods received notes: the new note's proposal, lines from the catalogue, the checks that
// saving and posting share, the list, deleting drafts and posting to stock. Core in, results
// out; the commands in backoffice_commands.cpp add the lock, the refresh and the replies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"
#include "db/loaders.h"
#include "json/result.h"
#include "models/documents.h"

namespace kestrova {

// Refusals that stay English in both languages.
inline constexpr std::string_view grn_already_posted_text = "Already posted";
inline constexpr std::string_view grn_only_drafts_text = "Only drafts can be deleted";
inline constexpr std::string_view integer_overflow_text = "integer overflow";

// An unstored draft dated today, numbered one above the highest running number of this year.
Result<GrnDoc> new_grn(Core& core);

// A line of one unit of the product at its purchase price, with its VAT rate and the margin its
// sale price gives. Deleted products too (their code is then empty).
Result<GrnLine> grn_line_from_product(Core& core, std::int64_t product_id);

// The line of the active product with that code; nothing when there is none.
Result<std::optional<GrnLine>> grn_line_for_code(Core& core, std::string_view code);

// Checks the note in the fixed order (the first failure is the reply) and normalises it: the
// date trimmed, every line's code from its product and trimmed, lines without a product given
// the active product of their code, and the supplier name from the customer list.
Result<void> validate_grn(GrnDoc& doc, Core& core);

// The supplier name printed and mailed: the listed supplier's company (trimmed) or name, else
// the note's own supplier_name.
std::string grn_output_supplier_name(const Core& core, const GrnHeader& header);

// validate_grn, then the draft store; the note's id.
Result<std::int64_t> save_valid_grn(Core& core, GrnDoc& doc);

// The newest 500 notes, drafts and posted alike; the sums stop at the 64-bit limits.
Result<std::vector<db::GrnListEntry>> grn_list(db::Connection& c);

// Deletes a draft and its lines; anything else is "Only drafts can be deleted".
Result<void> delete_grn_draft(db::Connection& c, std::int64_t id);

// Validates and saves the note, then in one transaction adds every line to its product's stock,
// sets purchase price, unit and (when asked) sale price, and marks the note posted. Queues the
// success toast and marks Core changed. The posted note as stored.
Result<GrnDoc> post_grn(Core& core, GrnDoc doc);

}  // namespace kestrova
