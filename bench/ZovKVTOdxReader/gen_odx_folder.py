#!/usr/bin/env python3
"""Writes a large ODX project folder for the XML load benchmark.

The folder holds one protocol document, its comparam spec, one document with several base
variants (each with a data dictionary and many services) and ECU variant documents (each
deriving from one base variant with services of its own) until the folder reaches the requested
size. The main document is "base.odx": a load from it reaches every other document.

usage: gen_odx_folder.py OUTPUT_FOLDER [--size-mb N]
"""

import argparse
import os
import sys

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<ODX xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" MODEL-VERSION="2.0.1">\n')
TAIL = '</ODX>\n'

BASE_VARIANTS = 8
SERVICES_PER_BASE = 200
SERVICES_PER_ECU_VARIANT = 100
DOPS_PER_LAYER = 24
PARAMS_PER_MESSAGE = 4
COMPARAMS = 12


def coded_type(bits, base="A_UINT32"):
    return ('<DIAG-CODED-TYPE BASE-DATA-TYPE="%s" xsi:type="STANDARD-LENGTH-TYPE">'
            '<BIT-LENGTH>%d</BIT-LENGTH></DIAG-CODED-TYPE>' % (base, bits))


def dop(layer, index):
    ident = "%s.DOP_%d" % (layer, index)
    kind = index % 3
    if kind == 0:
        compu = '<COMPU-METHOD><CATEGORY>IDENTICAL</CATEGORY></COMPU-METHOD>'
        physical = '<PHYSICAL-TYPE BASE-DATA-TYPE="A_UINT32"/>'
    elif kind == 1:
        compu = ('<COMPU-METHOD><CATEGORY>LINEAR</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES><COMPU-SCALE>'
                 '<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>%d</V><V>0.%02d</V></COMPU-NUMERATOR>'
                 '<COMPU-DENOMINATOR><V>1</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS>'
                 '</COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>' % (index, index % 100 + 1))
        physical = '<PHYSICAL-TYPE BASE-DATA-TYPE="A_FLOAT64"><PRECISION>2</PRECISION></PHYSICAL-TYPE>'
    else:
        scales = "".join(
            '<COMPU-SCALE><LOWER-LIMIT>%d</LOWER-LIMIT><UPPER-LIMIT>%d</UPPER-LIMIT>'
            '<COMPU-CONST><VT>State_%d_%d</VT></COMPU-CONST></COMPU-SCALE>' % (v, v, index, v) for v in range(4))
        compu = ('<COMPU-METHOD><CATEGORY>TEXTTABLE</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>%s'
                 '</COMPU-SCALES><COMPU-DEFAULT-VALUE><VT>Unknown</VT></COMPU-DEFAULT-VALUE>'
                 '</COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>' % scales)
        physical = '<PHYSICAL-TYPE BASE-DATA-TYPE="A_UNICODE2STRING"/>'
    return ('<DATA-OBJECT-PROP ID="%s"><SHORT-NAME>Dop%d</SHORT-NAME><LONG-NAME>Data object %d of %s</LONG-NAME>'
            '%s%s%s</DATA-OBJECT-PROP>\n' % (ident, index, index, layer, compu, coded_type(8 * (1 + index % 2)),
                                              physical))


def message(tag, layer, name, sid, params):
    out = ['<%s ID="%s.%s_%s"><SHORT-NAME>%s_%s</SHORT-NAME><PARAMS>' % (tag, layer, tag[:3], name, tag[:3], name)]
    out.append('<PARAM SEMANTIC="SERVICE-ID" xsi:type="CODED-CONST"><SHORT-NAME>SID</SHORT-NAME>'
               '<BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>%d</CODED-VALUE>%s</PARAM>' % (sid, coded_type(8)))
    for p, dop_index in enumerate(params):
        out.append('<PARAM xsi:type="VALUE"><SHORT-NAME>Param%d</SHORT-NAME><LONG-NAME>Parameter %d of %s</LONG-NAME>'
                   '<BYTE-POSITION>%d</BYTE-POSITION><DOP-REF ID-REF="%s.DOP_%d"/></PARAM>'
                   % (p, p, name, 1 + 2 * p, layer, dop_index))
    out.append('</PARAMS></%s>\n' % tag)
    return "".join(out)


def layer_body(layer, services, parent, extra=""):
    """Data dictionary, services, requests and responses of one layer."""
    dops = "".join(dop(layer, d) for d in range(DOPS_PER_LAYER))
    comms, requests, responses = [], [], []
    for s in range(services):
        name = "Svc%d" % s
        params = [(s + p) % DOPS_PER_LAYER for p in range(PARAMS_PER_MESSAGE)]
        comms.append('<DIAG-SERVICE ID="%s.DS_%s" SEMANTIC="DATA"><SHORT-NAME>%s</SHORT-NAME>'
                     '<LONG-NAME>Service %d of %s</LONG-NAME><REQUEST-REF ID-REF="%s.REQ_%s"/>'
                     '<POS-RESPONSE-REFS><POS-RESPONSE-REF ID-REF="%s.POS_%s"/></POS-RESPONSE-REFS>'
                     '<NEG-RESPONSE-REFS><NEG-RESPONSE-REF ID-REF="%s.NEG_General"/></NEG-RESPONSE-REFS>'
                     '</DIAG-SERVICE>\n' % (layer, name, name, s, layer, layer, name, layer, name, layer))
        requests.append(message("REQUEST", layer, name, 0x22, params))
        responses.append(message("POS-RESPONSE", layer, name, 0x62, params))
    negative = message("NEG-RESPONSE", layer, "General", 0x7F, [0])
    return ('<SHORT-NAME>%s</SHORT-NAME><LONG-NAME>Layer %s</LONG-NAME>'
            '<DIAG-DATA-DICTIONARY-SPEC><DATA-OBJECT-PROPS>\n%s</DATA-OBJECT-PROPS></DIAG-DATA-DICTIONARY-SPEC>\n'
            '<DIAG-COMMS>\n%s</DIAG-COMMS>\n<REQUESTS>\n%s</REQUESTS>\n<POS-RESPONSES>\n%s</POS-RESPONSES>\n'
            '<NEG-RESPONSES>\n%s</NEG-RESPONSES>\n%s<PARENT-REFS><PARENT-REF ID-REF="%s"/></PARENT-REFS>\n'
            % (layer, layer, dops, "".join(comms), "".join(requests), "".join(responses), negative, extra, parent))


def protocol():
    refs = "".join('<COMPARAM-REF ID-REF="CPS_BENCH.CP_%d"><VALUE>%d</VALUE></COMPARAM-REF>' % (c, 10 * c)
                   for c in range(0, COMPARAMS, 2))
    return (HEAD + '<DIAG-LAYER-CONTAINER ID="DLC_PROTOCOL"><SHORT-NAME>DLC_PROTOCOL</SHORT-NAME><PROTOCOLS>'
            '<PROTOCOL ID="PR_BENCH"><SHORT-NAME>BenchProtocol</SHORT-NAME>'
            '<COMPARAM-SPEC-REF ID-REF="CPS_BENCH"/><COMPARAM-REFS>%s</COMPARAM-REFS></PROTOCOL>'
            '</PROTOCOLS></DIAG-LAYER-CONTAINER>\n' % refs + TAIL)


def comparam_spec():
    comparams = "".join(
        '<COMPARAM ID="CPS_BENCH.CP_%d" CPTYPE="STANDARD" PARAM-CLASS="TIMING"><SHORT-NAME>CP_%d</SHORT-NAME>'
        '<PHYSICAL-DEFAULT-VALUE>%d</PHYSICAL-DEFAULT-VALUE></COMPARAM>' % (c, c, c) for c in range(COMPARAMS))
    return (HEAD + '<COMPARAM-SPEC ID="CPS_BENCH"><SHORT-NAME>CPS_BENCH</SHORT-NAME><COMPARAMS>%s</COMPARAMS>'
            '</COMPARAM-SPEC>\n' % comparams + TAIL)


def base_variants():
    layers = "".join('<BASE-VARIANT ID="BV%d">%s</BASE-VARIANT>\n' % (b, layer_body("BV%d" % b, SERVICES_PER_BASE, "PR_BENCH"))
                     for b in range(BASE_VARIANTS))
    return (HEAD + '<DIAG-LAYER-CONTAINER ID="DLC_BASE"><SHORT-NAME>DLC_BASE</SHORT-NAME><BASE-VARIANTS>\n%s'
            '</BASE-VARIANTS></DIAG-LAYER-CONTAINER>\n' % layers + TAIL)


def ecu_variant(index):
    base = "BV%d" % (index % BASE_VARIANTS)
    ident = "EV%d" % index
    pattern = ('<ECU-VARIANT-PATTERNS><ECU-VARIANT-PATTERN><MATCHING-PARAMETERS><MATCHING-PARAMETER>'
               '<EXPECTED-VALUE>%d</EXPECTED-VALUE><DIAG-COMM-SNREF SHORT-NAME="Svc0"/>'
               '<OUT-PARAM-IF-SNREF SHORT-NAME="Param0"/></MATCHING-PARAMETER></MATCHING-PARAMETERS>'
               '</ECU-VARIANT-PATTERN></ECU-VARIANT-PATTERNS>\n' % index)
    body = layer_body(ident, SERVICES_PER_ECU_VARIANT, base, pattern)
    return (HEAD + '<DIAG-LAYER-CONTAINER ID="DLC_%s"><SHORT-NAME>DLC_%s</SHORT-NAME><ECU-VARIANTS>\n'
            '<ECU-VARIANT ID="%s">%s</ECU-VARIANT></ECU-VARIANTS></DIAG-LAYER-CONTAINER>\n' % (ident, ident, ident, body)
            + TAIL)


def write(folder, name, text):
    data = text.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
    return len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--size-mb", type=float, default=24.0)
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    target = int(args.size_mb * 1000 * 1000)
    total = write(args.folder, "protocol.odx", protocol())
    total += write(args.folder, "comparams.odx-c", comparam_spec())
    total += write(args.folder, "base.odx", base_variants())
    variants = 0
    while total < target:
        total += write(args.folder, "variant_%04d.odx" % variants, ecu_variant(variants))
        variants += 1
    print("%s: %d bytes, %d base variants, %d ECU variants" % (args.folder, total, BASE_VARIANTS, variants))
    return 0


if __name__ == "__main__":
    sys.exit(main())
