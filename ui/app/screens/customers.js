// Customers screen with the seller and customer dialogs.
defineView('customers', 'Customers', placeholder('Customers'));
