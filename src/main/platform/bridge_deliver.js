return globalThis.__korvendilDeliver && globalThis.__korvendilDeliver(event, payload);
