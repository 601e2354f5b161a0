// Products screen, product dialog and category editor.
defineView('products', 'Products', placeholder('Products'));
