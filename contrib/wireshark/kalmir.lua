-- Wireshark dissector of the Kalmir weighing terminal protocol, for the captures Quillet makes
-- of a line it listens to (quillet-cli monitor --pcap FILE, or the window «Прослушивание линии»).
--
-- The capture is a pcap file of link type USER0 (147): one packet per frame, its first byte the
-- direction (0 master to terminal, 1 terminal to master), then the frame as it went over the
-- wire. Stuffed frames (FF, payload with FF sent as FF FE, CRC-8, FF FF) and linked frames (FF,
-- link byte, payload and CRC-8 with FF replaced by links, FF) are both read.
--
-- Use: copy this file into Wireshark's personal Lua plugins folder (Help > About > Folders), or
--   wireshark -X lua_script:kalmir.lua capture.pcap
--   tshark -X lua_script:kalmir.lua -r capture.pcap -T fields -e kalmir.net -e kalmir.weight
-- Display filters: kalmir, kalmir.net == 5, kalmir.code == 0xc3, kalmir.checksum.status == 0.

local kalmir = Proto("kalmir", "Kalmir weighing terminal protocol")

local directions = { [0] = "master to terminal", [1] = "terminal to master" }
local codes = {
  [0xC3] = "weight",
  [0xC4] = "inputs",
  [0xC5] = "outputs read back",
  [0xC6] = "indicator",
  [0xD0] = "output write",
}
local checksum_states = { [0] = "bad", [1] = "good" }

local f = {
  direction = ProtoField.uint8("kalmir.direction", "Direction", base.DEC, directions),
  framing = ProtoField.string("kalmir.framing", "Framing"),
  net = ProtoField.uint8("kalmir.net", "Network number", base.DEC),
  code = ProtoField.uint8("kalmir.code", "Command", base.HEX, codes),
  data = ProtoField.bytes("kalmir.data", "Data"),
  checksum = ProtoField.uint8("kalmir.checksum", "Checksum", base.HEX),
  checksum_status = ProtoField.uint8("kalmir.checksum.status", "Checksum status", base.DEC,
                                     checksum_states),
  weight = ProtoField.double("kalmir.weight", "Weight"),
  weight_text = ProtoField.string("kalmir.weight.text", "Weight as shown"),
  status = ProtoField.uint8("kalmir.status", "Status", base.HEX),
  decimals = ProtoField.uint8("kalmir.status.decimals", "Decimals", base.DEC, nil, 0x07),
  bit4 = ProtoField.bool("kalmir.status.bit4", "Bit 4 (lamp «С» off)", 8, nil, 0x10),
  bit5 = ProtoField.bool("kalmir.status.bit5", "Bit 5 (lamp «Н» on, «Б» off)", 8, nil, 0x20),
  negative = ProtoField.bool("kalmir.status.negative", "Negative", 8, nil, 0x80),
  module = ProtoField.uint8("kalmir.module", "Module byte", base.HEX),
  text = ProtoField.string("kalmir.indicator", "Indicator"),
  lamps = ProtoField.uint8("kalmir.lamps", "Lamps", base.HEX),
}
kalmir.fields = f

local ef_checksum = ProtoExpert.new("kalmir.checksum.bad", "Bad checksum", expert.group.CHECKSUM,
                                    expert.severity.ERROR)
local ef_short = ProtoExpert.new("kalmir.short", "Frame too short or not ended",
                                 expert.group.MALFORMED, expert.severity.ERROR)
kalmir.experts = { ef_checksum, ef_short }

-- CRC-8, polynomial 0x69, shift-in: over payload and checksum it gives 0.
local function crc8(bytes, from, to)
  local r = 0
  for i = from, to do
    local b = bytes[i]
    for bit = 7, 0, -1 do
      local top = r >= 0x80
      r = (r * 2) % 256 + math.floor(b / 2 ^ bit) % 2
      if top then
        -- r xor 0x69
        local x, y, out, m = r, 0x69, 0, 1
        for _ = 1, 8 do
          if (x % 2) ~= (y % 2) then out = out + m end
          x, y, m = math.floor(x / 2), math.floor(y / 2), m * 2
        end
        r = out
      end
    end
  end
  return r
end

-- The frame's content (payload and checksum) as a Lua array, and its framing; nil when the
-- frame holds none.
local function unframe(wire)
  local n = #wire
  local i = 1
  while i <= n and wire[i] == 0xFF do i = i + 1 end  -- start markers
  if i > n then return nil, "?" end
  local content = {}
  if n >= 2 and wire[n] == 0xFF and wire[n - 1] == 0xFF then
    -- stuffed: escapes undone up to the end marker (a frame whose first byte is a marker
    -- arrives as FF FF FE ...)
    if i >= 3 and wire[i] == 0xFE then
      content[#content + 1] = 0xFF
      i = i + 1
    end
    while i <= n - 2 do
      local b = wire[i]
      if b == 0xFF and i + 1 <= n - 2 and wire[i + 1] == 0xFE then
        content[#content + 1] = 0xFF
        i = i + 2
      else
        content[#content + 1] = b
        i = i + 1
      end
    end
    return content, "stuffed"
  end
  -- linked: positions from the start marker; the link walk puts back each marker
  local pos = { 0xFF }
  for k = i, n do pos[#pos + 1] = wire[k] end
  local last = #pos
  if last < 5 or pos[last] ~= 0xFF then return nil, "linked" end
  local q, v = 2, 0
  while v < last - 2 and q <= last do
    v = pos[q]
    pos[q] = 0xFF
    q = q + v
    if v == 0 then break end
  end
  for k = 3, last - 1 do content[#content + 1] = pos[k] end
  return content, "linked"
end

local function weight_of(value, status)
  local function bcd(b) return math.floor(b / 16) * 10 + b % 16 end
  local r = bcd(value[3]) + bcd(value[4]) * 100 + bcd(value[5]) * 10000
  local decimals = status % 8
  local text = tostring(r)
  if decimals > 0 then
    while #text <= decimals do text = "0" .. text end
    text = text:sub(1, #text - decimals) .. "." .. text:sub(#text - decimals + 1)
  end
  local w = r / 10 ^ decimals
  if status >= 0x80 and r ~= 0 then
    w = -w
    text = "-" .. text
  end
  return w, text
end

function kalmir.dissector(tvb, pinfo, tree)
  if tvb:len() < 2 then return 0 end
  pinfo.cols.protocol = "KALMIR"
  local direction = tvb(0, 1):uint()
  local subtree = tree:add(kalmir, tvb(), "Kalmir protocol")
  subtree:add(f.direction, tvb(0, 1))
  local wire = {}
  for k = 1, tvb:len() - 1 do wire[k] = tvb(k, 1):uint() end
  local content, framing = unframe(wire)
  subtree:add(f.framing, framing)
  local ask = direction == 0
  if content == nil or #content < 2 then
    subtree:add_proto_expert_info(ef_short)
    pinfo.cols.info = (ask and "request" or "answer") .. ": frame too short"
    return tvb:len()
  end
  local payload = {}
  for k = 1, #content - 1 do payload[k] = content[k] end
  local good = crc8(content, 1, #content) == 0
  local net, code = payload[1], payload[2]
  -- Fields carry the decoded values; where stuffing moved a byte, the whole frame is marked.
  local body = tvb(1)
  subtree:add(f.net, body, net)
  if code ~= nil then subtree:add(f.code, body, code) end
  if #payload > 2 then
    local data = ByteArray.new()
    data:set_size(#payload - 2)
    for k = 3, #payload do data:set_index(k - 3, payload[k]) end
    subtree:add(f.data, body, data:tohex(true, " "))
  end
  subtree:add(f.checksum, body, content[#content])
  subtree:add(f.checksum_status, body, good and 1 or 0)
  if not good then subtree:add_proto_expert_info(ef_checksum) end

  local info = string.format("%s net %d", ask and "request" or "answer", net)
  if code ~= nil then info = info .. string.format(" %02X", code) end
  if codes[code] then info = info .. " " .. codes[code] end
  if good and not ask then
    if code == 0xC3 and #payload >= 6 then
      local status = payload[6]
      local w, text = weight_of(payload, status)
      subtree:add(f.weight, body, w)
      subtree:add(f.weight_text, body, text)
      local st = subtree:add(f.status, body, status)
      st:add(f.decimals, body, status)
      st:add(f.bit4, body, status)
      st:add(f.bit5, body, status)
      st:add(f.negative, body, status)
      info = info .. " " .. text
    elseif (code == 0xC4 or code == 0xC5) and #payload >= 3 then
      local shown = {}
      for k = 3, #payload do
        subtree:add(f.module, body, payload[k])
        shown[#shown + 1] = string.format("%02X", payload[k])
      end
      info = info .. " " .. table.concat(shown, " ")
    elseif code == 0xC6 and #payload >= 3 then
      local chars = {}
      for k = 3, #payload - 1 do chars[#chars + 1] = string.char(payload[k]) end
      subtree:add(f.text, body, table.concat(chars))
      subtree:add(f.lamps, body, payload[#payload])
    end
  end
  if not good then info = info .. " [bad checksum]" end
  pinfo.cols.info = info
  return tvb:len()
end

-- Link type USER0 (DLT 147).
local encap = (wtap_encaps or wtap).USER0
DissectorTable.get("wtap_encap"):add(encap, kalmir)
