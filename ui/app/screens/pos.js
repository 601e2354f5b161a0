// Point-of-sale screen: tiles, search, cart and totals.
defineView('pos', 'Point of sale', async () => {
  S.pos = await invoke('pos_state');
  renderSide();
  placeholderView('Point of sale');
});
