/*
 * Builds the scripts that connect the page with the host: one installs the bridge object, the
 * other hands an event to it. In the page, invoke passes the arguments through write, which lifts
 * large strings, bytes and Blobs out of the JSON. Send then posts a plain text message, or a
 * request body when parts were lifted out, and read turns the reply into a value or a thrown text.
 * Events take the opposite way, through __deliver to the handlers that listen registered by name.
 * The listener table and the tables of framed answers live in the script's closure, one set for
 * each page.
 */
#include "host/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "host/application.hpp"
#include "host/call_message.hpp"
#include "host/call_pieces.hpp"

namespace vx::host {

// The post argument is spliced in as a JavaScript expression and must use the name message for the
// text to send; the token is quoted as JSON. The script does nothing in a frame or where the
// bridge already exists. Lifted values leave null behind and are listed by JSON pointer: {data:
// five bytes} becomes {"data":null} with the part ["/data","bytes",5], and a key "a/b" is written
// "/a~1b". Part order must match segment order. Pieces are posted one after another, and the final
// request carries the call's headers and brings the reply. Buffers the caller passed in are never
// detached, as the page may still use them.
std::string bridge_script(const std::string& post, const std::string& token) {
  // Calls and answers are written as call_message.hpp lays out. A small answer comes back as the
  // envelope {"ok":true,"value":...} or {"ok":false,"error":"text"}, so a rejection always
  // reaches the page as a text; a large one as {"ok":true,"answer":ticket}, fetched from the app's
  // own scheme.
  return R"JS((() => {
  if (window.top !== window || window[")JS" +
         std::string(kBridgeGlobal) + R"JS("]) return;
  const listeners = new Map();
  const token = )JS" +
         nlohmann::json(token).dump() + R"JS(;
  const large = )JS" +
         std::to_string(kLargeText) + R"JS(;
  const postMessage = (message) => )JS" +
         post + R"JS(;
  const callUrl = )JS" +
         nlohmann::json(std::string(kAppOrigin) + kCallPath).dump() + R"JS(;
  const headHeader = )JS" +
         nlohmann::json(kCallHeadHeader).dump() + R"JS(, headLimit = 8192;
  const pieceHeader = )JS" +
         nlohmann::json(kCallPieceHeader).dump() + R"JS(, piecesHeader = )JS" +
         nlohmann::json(kCallPiecesHeader).dump() + R"JS(, pieceSize = )JS" + std::to_string(kCallPieceSize) + R"JS(;
  const encoder = new TextEncoder();
  const pointerKey = (key) => String(key).replace(/~/g, "~0").replace(/\//g, "~1");
  // Canonical base64 travels decoded (a quarter fewer bytes, decoded natively); other text as UTF-8.
  const partOf = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") {
      try {
        const bytes = Uint8Array.fromBase64(text, { lastChunkHandling: "strict" });
        if (text.length === Math.ceil(bytes.length / 3) * 4) return ["base64", bytes];
      } catch {}
    }
    return ["text", encoder.encode(text)];
  };
  // A call's JSON text; one with large strings, bytes or a Blob also gets the segments of the
  // body that carries them.
  const write = (command, args) => {
    const parts = [], chunks = [], own = [], places = new Map();
    let root = true;
    const argsText = JSON.stringify(args, function (key, value) {
      const at = root ? "" : places.get(this) + "/" + pointerKey(key);
      root = false;
      if (value instanceof Uint8Array || value instanceof Blob) {
        parts.push([at, "bytes", value instanceof Blob ? value.size : value.length]);
        chunks.push(value);
        return null;
      }
      if (typeof value === "string" && value.length >= large) {
        const [kind, bytes] = partOf(value);
        parts.push([at, kind, bytes.length]);
        chunks.push(bytes);
        own.push(bytes);
        return null;
      }
      if (value !== null && typeof value === "object") places.set(value, at);
      return value;
    });
    const text = "{\"token\":" + JSON.stringify(token) + ",\"command\":" + JSON.stringify(String(command)) +
      (argsText === undefined ? "" : ",\"args\":" + argsText) +
      (parts.length ? ",\"parts\":" + JSON.stringify(parts) : "") + "}";
    if (!parts.length) return { text };
    // One part after a short text: the text goes in a header and the part is the whole body, sent
    // as it is rather than copied into a joined array.
    if (chunks.length === 1 && text.length <= headLimit) return { head: encodeURIComponent(text), segments: chunks, own };
    return { segments: [encoder.encode(text), new Uint8Array(1), ...chunks], own };
  };
  const sizeOf = (segment) => (segment instanceof Blob ? segment.size : segment.length);
  // Bytes the bridge made itself, once sent: detaching their buffer frees it at once instead of
  // when the collector next runs.
  const free = (bytes) => bytes.buffer.transfer?.(0);
  const post = (headers, body) =>
    fetch(callUrl, { method: "POST", headers, body }).then((response) =>
      response.text().then((text) => { if (response.ok) return text; throw text; }));
  let nextPieced = 0;
  // A body larger than a piece, or holding a Blob (which the web view cannot send as a body),
  // goes in pieces read as they are sent, so it is never held whole or copied whole.
  const sendPieced = async (headers, segments) => {
    const id = String(++nextPieced);
    const pieces = [];
    for (const segment of segments) {
      for (let start = 0; start < sizeOf(segment); start += pieceSize) pieces.push([segment, start]);
    }
    const bytesOf = async ([segment, start]) => {
      const end = Math.min(start + pieceSize, sizeOf(segment));
      return segment instanceof Blob ? new Uint8Array(await segment.slice(start, end).arrayBuffer()) : segment.subarray(start, end);
    };
    // A piece read from a Blob is the bridge's own; one cut from bytes is the caller's.
    const release = (bytes, i) => { if (pieces[i][0] instanceof Blob) free(bytes); };
    let last = new Uint8Array(0);
    try {
      // Each piece is read while the one before it is sent: reading a Blob and sending a body
      // are slow in different processes, and at most two pieces are held at once.
      let next = pieces.length ? bytesOf(pieces[0]) : Promise.resolve(last);
      for (let i = 1; i < pieces.length; i++) {
        const bytes = await next;
        next = bytesOf(pieces[i]);
        next.catch(() => {});
        await post({ [pieceHeader]: token + ":" + id }, bytes);
        release(bytes, i - 1);
      }
      last = await next;
    } catch (error) {
      // A last request whose text is no call ends the call unread: the host lets go of what it kept.
      post({ [headHeader]: "discard", [piecesHeader]: id }, new Uint8Array(0)).catch(() => {});
      throw error;
    }
    try {
      return await post({ ...headers, [piecesHeader]: id }, last);
    } finally {
      if (pieces.length) release(last, pieces.length - 1);
    }
  };
  const sendBody = (message) => {
    const headers = message.head ? { [headHeader]: message.head } : {};
    const { segments } = message;
    const size = segments.reduce((sum, segment) => sum + sizeOf(segment), 0);
    if (size > pieceSize || segments.some((segment) => segment instanceof Blob)) return sendPieced(headers, segments);
    if (segments.length === 1) return post(headers, segments[0]);
    const body = new Uint8Array(size);
    let offset = 0;
    for (const segment of segments) {
      body.set(segment, offset);
      offset += segment.length;
    }
    return post(headers, body);
  };
  const place = (root, at, text) => {
    const keys = at.split("/").slice(1).map((key) => key.replace(/~1/g, "/").replace(/~0/g, "~"));
    let node = root;
    for (const key of keys.slice(0, -1)) node = node[key];
    Object.defineProperty(node, keys[keys.length - 1], { value: text, writable: true, enumerable: true, configurable: true });
  };
  // Framed answers by ticket: the function call that carries one and the envelope that names it
  // may arrive in either order.
  const arrived = new Map(), waiting = new Map();
  const unframe = (headText, parts) => {
    const head = JSON.parse(headText);
    let value = head.value;
    head.parts.forEach((at, i) => {
      if (at === "") value = parts[i];
      else place(value, at, parts[i]);
    });
    return value;
  };
  const read = (reply) => {
    const envelope = JSON.parse(String(reply));
    if (!envelope.ok) throw String(envelope.error);
    if (envelope.answer === undefined) return envelope.value;
    const answer = arrived.get(envelope.answer);
    arrived.delete(envelope.answer);
    return answer ?? new Promise((resolve) => waiting.set(envelope.answer, resolve));
  };
  // The parts the bridge made itself (a text's bytes) are freed once sent, as the pieces are.
  const send = (message) =>
    (message.segments
      ? sendBody(message).finally(() => message.own.forEach(free))
      : Promise.resolve(postMessage(message.text))
    ).then(read);
  let nextListener = 0;
  const host = {
    invoke(command, args) {
      let message;
      try {
        message = write(command, args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error && error.message ? error.message : error));
      }
      return Promise.resolve()
        .then(() => send(message))
        .catch((error) => {
          throw typeof error === "string" ? error : String(error && error.message ? error.message : error);
        });
    },
    // The host sends an event only while the page listens to it, through its event service.
    listen(event, handler) {
      const name = String(event);
      const id = ++nextListener;
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handler({ event: name, payload });
      listeners.get(name).add(entry);
      host.invoke("plugin:event|listen", { event: name, handler: id }).catch((error) => console.error(error));
      return () => {
        if (!listeners.get(name)?.delete(entry)) return;
        host.invoke("plugin:event|unlisten", { event: name, eventId: id }).catch((error) => console.error(error));
      };
    },
    __answer(ticket, head, parts) {
      const value = unframe(head, parts);
      const resolve = waiting.get(ticket);
      waiting.delete(ticket);
      if (resolve) resolve(value);
      else arrived.set(ticket, value);
    },
    __deliver(event, payload) {
      for (const entry of [...(listeners.get(event) ?? [])]) {
        try { entry(payload); } catch (error) { console.error(error); }
      }
    },
  };
  Object.defineProperty(window, ")JS" +
         std::string(kBridgeGlobal) + R"JS(", { value: Object.freeze(host), enumerable: false });
})();)JS";
}

// Gives a statement to run in the page, which calls the handlers registered for the event. The
// name is quoted here, but the payload goes in as it stands, so it must already be JSON text: the
// event "saved" with {"n":1} ends in .__deliver("saved", {"n":1}). An object or array passed as a
// bare word or left empty would break the statement. dump throws when the name is not valid UTF-8.
std::string event_script(const std::string& event, const std::string& payload_json) {
  // The test before && makes the statement do nothing in a page without the bridge, where the call
  // would otherwise throw. On the page side __deliver walks over a copy of the handler set, so a
  // handler may stop listening while the event is being delivered, and an exception from one
  // handler is logged without keeping the event from the others.
  return "window." + std::string(kBridgeGlobal) + " && window." + std::string(kBridgeGlobal) + ".__deliver(" +
         nlohmann::json(event).dump() + ", " + payload_json + ");";
}

}  // namespace vx::host
