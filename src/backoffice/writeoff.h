#pragma once
// Stock write-offs: the new document's proposal, lines from the catalogue, the checks that saving
// and posting share, the list, deleting drafts and posting, which lowers stock. Core in, results
// out; the commands in writeoff_commands.cpp add the lock, the refresh and the replies.
#include <cstdint>
#include <string>
#include <vector>

#include "core/core.h"
#include "db/database.h"
#include "db/loaders.h"
#include "json/result.h"
#include "models/documents.h"

namespace kestrova {

// An unstored draft dated today with the reason "shrinkage", numbered one above the highest
// running number of this year's write-offs (drafts and posted alike).
Result<WriteoffDoc> new_writeoff(db::Connection& c);

// One unit of the product at its purchase price; deleted products too. An unknown id is
// "Product not found" (translated).
Result<WriteoffLine> writeoff_line_from_product(db::Connection& c, std::int64_t product_id);

// The checks in their fixed order, the first failure being the answer (translated): number,
// date (stored trimmed), then every line's product (code and name taken from it) and quantity.
// A reason that is no key becomes "other". A document without lines passes.
Result<void> validate_writeoff(WriteoffDoc& doc, db::Connection& c);

// validate_writeoff, then the draft store; the document's id.
Result<std::int64_t> save_valid_writeoff(db::Connection& c, WriteoffDoc& doc);

// The newest 500 write-offs with their number of lines, quantity sum and value sum; the sums
// stop at the 64-bit limits.
Result<std::vector<db::WriteoffListEntry>> writeoff_list(db::Connection& c);

// Deletes a draft and its lines; anything else is "Only drafts can be deleted". Errors are
// translated.
Result<void> delete_writeoff_draft(db::Connection& c, std::int64_t id);

// Validates and saves the draft (committed on its own), then in one transaction lowers every
// line's product stock by its quantity (no stock check; a change that cannot be held is
// "integer overflow" and nothing is posted) and marks it posted. Queues the success toast and
// marks Core changed. The posted write-off as stored.
Result<WriteoffDoc> post_writeoff(Core& core, WriteoffDoc doc);

}  // namespace kestrova
