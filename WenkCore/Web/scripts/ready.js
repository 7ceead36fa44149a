// Tells the clipper that the main frame's document has been parsed.
new QWebChannel(qt.webChannelTransport, function (channel) {
  channel.objects.wenkReady.ready();
});
