#!/usr/bin/python3
"""Writes a tiny NeMo-CTC model that the recogniser can load: "▁да" wins over the blank wherever the
mean log-mel energy of a frame is above -5, so noise reads as "да" and silence as nothing.

usage: make_ctc_model.py FOLDER [--garbage | --no-vocab-size | --no-blank | --peak]
writes FOLDER/model.int8.onnx and FOLDER/tokens.txt; the first three options break one of them.
--peak judges a frame by its loudest mel band instead (above -7), so that any sound a microphone
hears, a voice or a pure tone, reads as "да": the demo's model.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

folder = sys.argv[1]
fault = sys.argv[2] if len(sys.argv) > 2 else ""
os.makedirs(folder, exist_ok=True)

weights = np.zeros((80, 3), dtype=np.float32)
weights[:, 1] = 1.0 / 80
bias = np.array([0.0, 5.0, -100.0], dtype=np.float32)

frame_nodes = [helper.make_node("Transpose", ["audio_signal"], ["frames"], perm=[0, 2, 1])]
if fault == "--peak":
    weights = np.array([[0.0, 1.0, 0.0]], dtype=np.float32)
    bias = np.array([0.0, 7.0, -100.0], dtype=np.float32)
    frame_nodes.append(helper.make_node("ReduceMax", ["frames"], ["loudest"], axes=[2], keepdims=1))
    frame_nodes.append(helper.make_node("MatMul", ["loudest", "weights"], ["scaled"]))
else:
    frame_nodes.append(helper.make_node("MatMul", ["frames", "weights"], ["scaled"]))

graph = helper.make_graph(
    frame_nodes
    + [
        helper.make_node("Add", ["scaled", "bias"], ["logits"]),
        helper.make_node("LogSoftmax", ["logits"], ["logprobs"], axis=-1),
        helper.make_node("Identity", ["length"], ["encoded_lengths"]),
    ],
    "tiny_ctc",
    [
        helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["N", 80, "T"]),
        helper.make_tensor_value_info("length", TensorProto.INT64, ["N"]),
    ],
    [
        helper.make_tensor_value_info("logprobs", TensorProto.FLOAT, ["N", "T", 3]),
        helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, ["N"]),
    ],
    [numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(bias, "bias")],
)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 7
metadata = [("vocab_size", "3"), ("subsampling_factor", "1"), ("normalize_type", "")]
if fault == "--no-vocab-size":
    metadata = metadata[1:]
for key, value in metadata:
    entry = model.metadata_props.add()
    entry.key = key
    entry.value = value
onnx.checker.check_model(model)
if fault == "--garbage":
    with open(os.path.join(folder, "model.int8.onnx"), "wb") as f:
        f.write(os.urandom(4096))
else:
    onnx.save(model, os.path.join(folder, "model.int8.onnx"))
with open(os.path.join(folder, "tokens.txt"), "w", encoding="utf-8") as f:
    blank = "<unk> 0\n" if fault == "--no-blank" else "<blk> 0\n"
    f.write(blank + "▁да 1\n▁нет 2\n")
