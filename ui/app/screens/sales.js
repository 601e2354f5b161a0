// Sales history: the latest sales with their fiscal state and outputs.
defineView('sales', 'Sales history', placeholder('Sales history'));
