#include "commands/dispatcher.h"

#include "admin/admin_commands.h"
#include "backoffice/backoffice_commands.h"
#include "pos/fiscal_actions.h"
#include "pos/fiscal_send.h"
#include "pos/link_commands.h"
#include "pos/mail_jobs.h"
#include "pos/pos_commands.h"
#include "pos/receipt_commands.h"

namespace kestrova {

namespace {

CommandTable build_table() {
    CommandTable t;
    add_pos_commands(t);           // start-up, view, cart, checkout, sale history
    add_backoffice_commands(t);    // master data, stock documents, invoices, reports
    add_fiscal_resend_command(t);  // fiscal verification
    add_fiscal_action_commands(t);
    add_receipt_commands(t);  // receipts: print, PDF, e-mail
    add_mail_commands(t);     // test e-mail
    add_link_commands(t);     // the LAN pages' links
    add_admin_commands(t);    // settings, online services, database editor
    return t;
}

}  // namespace

const CommandTable& command_table() {
    static const CommandTable t = build_table();
    return t;
}

std::vector<CommandInfo> command_infos() {
    return command_table().infos();
}

bool dispatch_command(const CoreHandle& core, CommandCall call) {
    return command_table().dispatch(core, std::move(call));
}

InvokeHandler make_invoke_handler(CoreHandle core) {
    return [core = std::move(core)](CommandCall call) {
        return dispatch_command(core, std::move(call));
    };
}

}  // namespace kestrova
