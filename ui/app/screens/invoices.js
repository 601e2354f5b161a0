// Invoice screen: list, editor, sums and issuing.
defineView('invoices', 'Invoices', placeholder('Invoices'));
